// Helpers of the boxed vlan tests: seed the box's store, run vlan, and read what it left behind (the
// command trace without thread ids and line numbers, store values, the switch's access log, links).
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvstore.h"
#include "routerbox/box.h"

namespace vlantest {

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs a shell command line in the box (the test runs inside it) and returns its standard output.
inline std::string sh(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Loads `kvstore load` lines into the store.
inline bool seed(const std::string& lines) {
  const std::string path = "/tmp/vlan-test.seed";
  std::ofstream(path) << lines;
  int st = -1;
  sh("kvstore load " + path + " 2>&1", &st);
  ::unlink(path.c_str());
  return st == 0;
}

// One trace line as "SOURCE:FUNCTION: COMMAND".
inline std::vector<std::string> trace() {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(slurp(routerbox::kTracePath))) {
    size_t start = l.find("] ");
    if (start == std::string::npos) continue;
    start += 2;
    size_t c1 = l.find(':', start);
    size_t c2 = c1 == std::string::npos ? c1 : l.find(':', c1 + 1);
    size_t c3 = c2 == std::string::npos ? c2 : l.find(": ", c2 + 1);
    if (c3 == std::string::npos) continue;
    out.push_back(l.substr(start, c2 - start) + ": " + l.substr(c3 + 2));
  }
  return out;
}

inline void clear_logs() {
  ::unlink(routerbox::kTracePath);
  ::unlink(routerbox::kSwitchLogPath);
  std::ofstream(routerbox::kStubLogPath, std::ios::trunc);
}

// The switch accesses that change something (writes), in order.
inline std::vector<std::string> switch_writes() {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(slurp(routerbox::kSwitchLogPath)))
    if (l.rfind("w ", 0) == 0 || l.rfind("mw ", 0) == 0) out.push_back(l);
  return out;
}

// `ebtables ARGS` as listed, without the blank that ends a rule line: ebtables-legacy (the tool where
// the kernel's broute table is real, as in the router VM) ends a rule with a standard target in one,
// ebtables-nft does not.
inline std::string ebtables_list(const std::string& args) {
  std::string out;
  for (std::string l : lines_of(sh("ebtables " + args))) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out += l + "\n";
  }
  return out;
}

inline std::string run_vlan(const std::string& args) { return sh("vlan " + args + " 2>&1"); }

inline std::string text_at(unsigned key) {
  int h = open_csman(nullptr, 0);
  char buf[64] = {};
  std::string v = "<unset>";
  if (h >= 0 && read_csman(h, key, buf, sizeof buf, 4) >= 0) v = buf;
  if (h >= 0) close_csman(h);
  return v;
}

inline long uint_at(unsigned key) {
  int h = open_csman(nullptr, 0);
  unsigned v = 0;
  long r = -1;
  if (h >= 0 && read_csman_uint(h, key, &v) >= 0) r = v;
  if (h >= 0) close_csman(h);
  return r;
}

inline std::string ip_at(unsigned key) {
  int h = open_csman(nullptr, 0);
  char buf[32] = {};
  std::string v = "<unset>";
  if (h >= 0 && read_csman_ipaddr_str(h, key, 0, buf) >= 0) v = buf;
  if (h >= 0) close_csman(h);
  return v;
}

inline bool link_exists(const std::string& name) {
  struct stat st;
  return ::stat(("/sys/class/net/" + name).c_str(), &st) == 0;
}
inline bool in_bridge(const std::string& br, const std::string& port) {
  struct stat st;
  return ::stat(("/sys/class/net/" + br + "/brif/" + port).c_str(), &st) == 0;
}
inline std::string mac_of(const std::string& name) {
  std::string s = slurp("/sys/class/net/" + name + "/address");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace vlantest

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

// Tag-based mode, both Ethernet ports LAN ports. Row 0: the default VLAN 1 on port 1 with AP 0, subnet 0.
// Row 1: VLAN 100 on port 2 with AP 1, subnet 12 (its own address), denied the internet. Row 2: VLAN 200
// without ports in subnet 12 as well. AP 0 (VLAN 1) in group 0, AP 1 (VLAN 100) in subnet 12's bridge.
inline constexpr const char* kTagBasedThreeRows =
    "0x00932a00 uint 1\n"
    "0x00010004 ip 192.168.8.1\n0x00010005 ip 255.255.255.0\n"
    "0x8000f341 raw 020000000001\n0x8000f34d raw 02000000000c\n"
    "0x00932400 uint 1\n0x00932500 uint 1\n0x00932600 uint 1\n0x00932800 uint 0\n"
    "0x00932401 uint 100\n0x00932501 uint 2\n0x00932601 uint 2\n0x00932801 uint 12\n0x00932901 uint 1\n"
    "0x00934601 str \"10.1.0.1\"\n0x00934701 str \"255.255.0.0\"\n"
    "0x00932402 uint 200\n0x00932802 uint 12\n"
    "0x00190002 u8 2\n0x00190100 u8 1\n0x00932100 u8 1\n0x00190101 u8 1\n0x00932101 u8 100\n"
    "0x00932131 u8 12\n"
    "0x80010190 str \"usbnet0\"\n";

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

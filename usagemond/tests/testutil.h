// Small helpers the usagemond tests share: file text, waiting, and the XML check every document passes.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace usagemond_test {

inline std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
}

// Well-formed XML as libxml2's parser sees it (xmllint from libxml2-utils).
inline bool xml_well_formed(const std::string& path, std::string* why = nullptr) {
  std::string cmd = "/usr/bin/xmllint --noout '" + path + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int st = ::pclose(p);
  if (why) *why = out;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Checks every XML document an in-process test publishes (set_publish_hook); the test's end asserts that
// all of them parsed.
struct xml_watch {
  static inline int checked = 0;
  static inline std::string failures;
  static void on_publish(const char* path) {
    std::string p(path);
    if (p.size() < 4 || p.substr(p.size() - 4) != ".xml") return;
    std::string why;
    ++checked;
    if (!xml_well_formed(p, &why)) failures += p + ": " + why + "\n";
  }
};

inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

inline bool wait_until(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

}  // namespace usagemond_test

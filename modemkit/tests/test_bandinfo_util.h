// Shared pieces of the bandinfo tests, which run in a router box (its own /tmp, /var and command trace):
// a way to start each test from a clean record file, SMS directory and trace, and a trace reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "routerbox/box.h"

namespace bandinfo_test {

inline constexpr const char* kTrace = routerbox::kTracePath;

// Where this test's syslog messages begin in the box's log.
inline std::uintmax_t& syslog_mark() {
  static std::uintmax_t mark = 0;
  return mark;
}

// Later syslog reads start here.
inline void mark_syslog() {
  std::error_code ec;
  routerbox::flush_syslog();
  syslog_mark() = std::filesystem::exists(routerbox::kSyslogPath, ec)
                      ? std::filesystem::file_size(routerbox::kSyslogPath, ec)
                      : 0;
}

// Removes what an earlier test of the same program left (ctest gives each test its own box; a whole
// program run shares one).
inline void clear_state() {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/tmp", ec)) {
    const std::string name = e.path().filename();
    if (name.rfind("cellular_info_file", 0) == 0 || name == "Cellular") fs::remove_all(e.path(), ec);
  }
  fs::remove_all("/var/sms_0", ec);
  std::ofstream(kTrace, std::ios::trunc);
  // Messages of earlier tests stay in the box's log; later reads start behind them.
  mark_syslog();
}

struct Traced {
  std::string source;
  std::string function;
  std::string command;
};

// The command trace lines: "[tid N] source:function:line: command".
inline std::vector<Traced> read_trace() {
  std::vector<Traced> out;
  std::ifstream in(kTrace);
  std::string line;
  while (std::getline(in, line)) {
    auto close = line.find("] ");
    if (close == std::string::npos) continue;
    std::string rest = line.substr(close + 2);
    auto c1 = rest.find(':');
    auto c2 = c1 == std::string::npos ? c1 : rest.find(':', c1 + 1);
    auto c3 = c2 == std::string::npos ? c2 : rest.find(": ", c2 + 1);
    if (c3 == std::string::npos) continue;
    out.push_back({rest.substr(0, c1), rest.substr(c1 + 1, c2 - c1 - 1), rest.substr(c3 + 2)});
  }
  return out;
}

// Number of user.debug syslog messages whose text is exactly `text` (the sink drops trailing newlines).
inline int logged(const std::string& text) {
  routerbox::flush_syslog();
  std::ifstream in(routerbox::kSyslogPath);
  in.seekg(static_cast<std::streamoff>(syslog_mark()));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" user.debug ") == std::string::npos) continue;
    const std::string tail = ": " + text;
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) ++n;
  }
  return n;
}

// Number of user.debug syslog messages that contain `part`.
inline int logged_containing(const std::string& part) {
  routerbox::flush_syslog();
  std::ifstream in(routerbox::kSyslogPath);
  in.seekg(static_cast<std::streamoff>(syslog_mark()));
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(" user.debug ") != std::string::npos && line.find(part) != std::string::npos) ++n;
  return n;
}

// The commands bandinfo itself ran, as "function: command", in order.
inline std::vector<std::string> bandinfo_commands() {
  std::vector<std::string> out;
  for (const auto& t : read_trace())
    if (t.source == "bandinfo") out.push_back(t.function + ": " + t.command);
  return out;
}

}  // namespace bandinfo_test

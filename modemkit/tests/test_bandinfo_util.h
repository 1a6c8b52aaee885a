// Shared pieces of the bandinfo tests: a private /tmp and /var for the literal paths the record file and
// the SMS directory use, and a reader of the command trace.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bandinfo_test {

inline constexpr const char* kTrace = "/tmp/bandinfo-cmdtrace.log";

// Gives the test process its own mount namespace with fresh tmpfs on /tmp and /var, so tests that run
// in parallel never share the record file or the SMS directory, and nothing is left on the host.
class PrivateDirs : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "unshare: " << std::strerror(errno) << " (tests need root)";
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    for (const char* dir : {"/tmp", "/var"})
      ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, "mode=1777,size=64m"), 0) << dir << ": " << std::strerror(errno);
    setenv("CMDRUNNER_TRACE", kTrace, 1);
  }
};

// Empties /tmp and /var of the private namespace (between tests of one process).
inline void clear_private_dirs() {
  for (const char* dir : {"/tmp", "/var"})
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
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

inline std::vector<std::string> trace_commands() {
  std::vector<std::string> cmds;
  for (const auto& t : read_trace()) cmds.push_back(t.command);
  return cmds;
}

}  // namespace bandinfo_test

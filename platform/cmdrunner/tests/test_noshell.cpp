// The runner built with a shell path that does not exist: the start of the shell fails for real,
// natively and under qemu-user alike (no mount namespace needed), and _exec_cmd must say "not run"
// (-1) rather than pass on the exit status 127 of a child whose exec failed. A plain command needs no
// shell and still runs.

#include "cmdrunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::vector<std::string> lines_of_file(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class NoShell : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::access(CMDRUNNER_SHELL, F_OK), 0) << CMDRUNNER_SHELL << " must not exist for this test";
    char tmpl[] = "/tmp/cmdrunner_noshell.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    trace_ = dir_ + "/trace.log";
    ASSERT_EQ(::setenv(CMDRUNNER_TRACE_ENV, trace_.c_str(), 1), 0);
    ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &saved_), 0);
  }
  void TearDown() override {
    ::sigaction(SIGCHLD, &saved_, nullptr);
    ::unsetenv(CMDRUNNER_TRACE_ENV);
    ::unlink(trace_.c_str());
    ::rmdir(dir_.c_str());
  }
  void set_sigchld(void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &sa, nullptr), 0);
  }
  std::string dir_, trace_;
  struct sigaction saved_ {};
};

TEST_F(NoShell, ShellCommandIsAFailureToStartInEveryWayOfStarting) {
  struct Row {
    const char *command;
    int expected;
  };
  // "true" is a shell builtin and "exit" a special one: both need the shell. A script without "#!"
  // needs it as well.
  const std::string script = dir_ + "/script";
  { std::ofstream(script) << "exit 0\n"; }
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  const std::vector<Row> rows = {
      {"true", -1},
      {"exit 0", -1},
      {"echo 'quoted' > /dev/null", -1},
      {script.c_str(), -1},
      {"/bin/true", 0},  // a plain command: no shell involved
      {"/bin/false", 1},
      {"no_such_program_cmdrunner_test", 127},
  };
  std::vector<std::string> expected_trace;
  int line = 0;
  for (auto [mode, handler] :
       {std::pair{"default SIGCHLD", SIG_DFL}, std::pair{"SIGCHLD ignored", SIG_IGN}}) {
    set_sigchld(handler);
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(mode) + ": " + r.command);
      ++line;
      EXPECT_EQ(_exec_cmd(1, "unit", "nosh", line, "%s", r.command), r.expected);
      expected_trace.push_back("[tid 1] unit:nosh:" + std::to_string(line) + ": " + r.command);
    }
  }
  ::unlink(script.c_str());
  // Every call is traced, the ones that could not start included.
  EXPECT_EQ(lines_of_file(trace_), expected_trace);
}

}  // namespace

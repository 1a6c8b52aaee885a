// Every program of the router and of the box answers --version and --help alike, run plainly on the
// workstation: both exit 0, --version prints "NAME (cellrouter) VERSION" and nothing else, --help names
// --version, says first what the program is and lists its exit statuses; an unknown option is one
// line naming it. Asked alone, neither does any work (wanguard, acsdoc, vlan and wwanhostd would change this
// machine's files and tables if they ran).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Ran {
  int status = -1;
  std::string out;
};

Ran run(const std::string &program, const char *arg) {
  // Standard error apart: --version's line is the whole of standard output.
  const std::string cmd = std::string(CELLROUTER_BIN_DIR) + "/" + program + " " + arg + " 2>/dev/null";
  Ran r;
  FILE *p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[1024];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const char *const kPrograms[] = {"kvstore",  "wwanhostd", "modemstatus", "routerbox", "modemsim",
                                 "nasprobe", "usagemond", "vlan",        "wanguard",  "acsdoc"};

TEST(Versions, EveryProgramPrintsItsNameAndTheProjectVersion) {
  for (const char *program : kPrograms) {
    SCOPED_TRACE(program);
    const Ran v = run(program, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string(program) + " (cellrouter) " + CELLROUTER_VERSION + "\n");
  }
}

TEST(Versions, EveryProgramsHelpExitsZeroAndNamesVersion) {
  for (const char *program : kPrograms) {
    SCOPED_TRACE(program);
    const Ran h = run(program, "--help");
    EXPECT_EQ(h.status, 0) << h.out;
    EXPECT_THAT(h.out, HasSubstr("--version")) << h.out;
  }
}

// The first line of every help says what the program is ("NAME: what it is", not a usage line), and
// the help lists the exit statuses; vlan's -h alone is the same help.
TEST(Versions, EveryHelpSaysWhatTheProgramIsAndListsItsExitStatuses) {
  for (const char *program : kPrograms) {
    for (const char *ask : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(program) + " " + ask);
      const Ran h = run(program, ask);
      EXPECT_EQ(h.status, 0) << h.out;
      const std::string first = h.out.substr(0, h.out.find('\n'));
      EXPECT_THAT(first, ::testing::StartsWith(std::string(program) + ": ")) << h.out;
      EXPECT_GT(first.size(), std::string(program).size() + 20) << first;
      EXPECT_THAT(first, Not(HasSubstr("sage:"))) << first;  // not "usage: NAME ..."
      EXPECT_THAT(h.out, HasSubstr("Exit status")) << h.out;
    }
  }
}

// An unknown option is one line on standard error naming it and where the help is; the status is
// 2, or what the program's contract fixes: vlan's is always 0 (checked in a box: see test_refusal),
// nasprobe's usage error is 255, usagemond ignores unknown words (also there).
TEST(Versions, AnUnknownOptionIsNamedWithWhereTheHelpIs) {
  const struct {
    const char *program;
    int status;
  } rows[] = {{"kvstore", 2}, {"wwanhostd", 2}, {"modemstatus", 2}, {"routerbox", 2}, {"modemsim", 2},
              {"nasprobe", 255}, {"wanguard", 2}, {"acsdoc", 2}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.program);
    // Standard error alone this time.
    const std::string cmd =
        std::string(CELLROUTER_BIN_DIR) + "/" + row.program + " --frobnicate 2>&1 >/dev/null";
    Ran r;
    FILE *p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    EXPECT_EQ(r.status, row.status) << r.out;
    EXPECT_THAT(r.out, ::testing::MatchesRegex(std::string(row.program) + ": [^\n]*'--frobnicate'[^\n]*; see " +
                                               row.program + " --help\n"))
        << r.out;
  }
}

}  // namespace

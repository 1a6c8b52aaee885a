// Every program of the router and of the box answers --version and --help alike, run plainly on the
// workstation: both exit 0, --version prints "NAME (cellrouter) VERSION" and nothing else, --help names
// --version. Asked alone, neither does any work (wanguard, acsdoc, vlan and wwanhostd would change this
// machine's files and tables if they ran).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

using ::testing::HasSubstr;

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

}  // namespace

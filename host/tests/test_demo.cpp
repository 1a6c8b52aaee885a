// `routerbox demo`: live status lines from the store while wwanhostd drives the simulated modem, and a
// clean end after the time asked for.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct DemoRun {
  int status;
  std::string out;
};

DemoRun run(const std::string &args) {
  const std::string cmd = std::string(CELLROUTER_BIN_DIR) + "/routerbox demo " + args + " 2>&1";
  DemoRun r{-1, {}};
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Demo, PrintsTheModemStatusAndEndsCleanly) {
  DemoRun r = run("--modem MC7455 --seconds 16");
  EXPECT_EQ(r.status, 0) << r.out;
  // The MC7455 scenario: AT&T on LTE band 3 with +CSQ: 24 (RSSI -65 dBm, 77 %), SIM ready.
  EXPECT_NE(r.out.find("model MC7455"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("operator AT&T"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tech LTE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("band Band 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RSSI -65 dBm"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("signal 77%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SIM ready"), std::string::npos) << r.out;
  // The modem's QMI node, asked through nasprobe: the simulator's default LTE cell (PCI 214, TAC 0x2B5C,
  // EARFCN 1275) with a secondary carrier on band 7 active beside the primary on band 3.
  // (A box without the use of /dev/fuse has no QMI node.)
  if (access("/dev/fuse", R_OK | W_OK) == 0) {
    EXPECT_NE(r.out.find("PCI 214 TAC 11100 EARFCN 1275 CA B3+B7"), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("wwanhostd: stopped"), std::string::npos) << r.out;
}

TEST(Demo, UnknownModemOrTimeIsAUsageError) {
  for (const char *args : {"--modem NOKIA3310", "--seconds 0", "--seconds x", "--bogus"}) {
    DemoRun r = run(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
  }
}

}  // namespace

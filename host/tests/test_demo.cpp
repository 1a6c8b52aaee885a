// `routerbox demo --modem-only`: live status lines from the store while wwanhostd drives the simulated
// modem, and a clean end after the time asked for.
#include <gtest/gtest.h>

#include <chrono>

#include "testsupport/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct DemoRun {
  int status;
  std::string out;
};

DemoRun run(const std::string &args) {
  const std::string cmd = std::string(CELLROUTER_BIN_DIR) + "/routerbox demo --modem-only " + args + " 2>&1";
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
  // The MC7455 scenario: AT&T on LTE band 2 with +CSQ: 19 (RSSI -113 + 38 = -75 dBm, 19 * 100 / 31 = 61 %),
  // SIM ready.
  EXPECT_NE(r.out.find("model MC7455"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("operator AT&T"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tech LTE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("band Band 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RSSI -75 dBm"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("signal 61%"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SIM ready"), std::string::npos) << r.out;
  // The modem's QMI node, asked through nasprobe, reports the cell of the AT answers (MC7455.qmi): PCI 119,
  // TAC 0x4E2B = 20011, EARFCN 850, no secondary carrier. (A box without the use of /dev/fuse has no QMI
  // node.)
  if (access("/dev/fuse", R_OK | W_OK) == 0) {
    EXPECT_NE(r.out.find("PCI 119 TAC 20011 EARFCN 850 CA off"), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("wwanhostd: stopped"), std::string::npos) << r.out;
}

// However short the run, it shows a line: before the host has published the modem that line says so
// instead of a row of dashes; the last line names where the daemons' logs were kept.
TEST(Demo, ShortRunShowsALineAndWhereTheLogsAre) {
  DemoRun r = run("--modem EM7565 --scenario nosim --seconds 1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("EM7565 (1199:9091, nosim)"), std::string::npos) << r.out;
  const bool waiting = r.out.find("] waiting for the modem\u2026\n") != std::string::npos;
  const bool status = r.out.find("] model EM7565") != std::string::npos;
  EXPECT_TRUE(waiting || status) << r.out;
  EXPECT_EQ(r.out.find("model -"), std::string::npos) << r.out;
  const size_t logs = r.out.find("routerbox demo: wwanhostd: stopped; its log, the AT log and syslog: /tmp/");
  ASSERT_NE(logs, std::string::npos) << r.out;
  const std::string dir = r.out.substr(logs + r.out.substr(logs).find("/tmp/"));
  const std::string path = dir.substr(0, dir.find("/{"));
  EXPECT_EQ(access((path + "/wwanhostd.log").c_str(), R_OK), 0) << path;
  EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0);
}

// Ctrl-C at the terminal ends the demo early, cleanly, with the status of a command ended by SIGINT
// (the whole-router demo gives the same: routerbox_test_router_demo).
TEST(Demo, CtrlCEndsItWith130) {
  using namespace std::chrono_literals;
  const testsupport::Ran r = testsupport::interrupt_when_seen(
      {std::string(CELLROUTER_BIN_DIR) + "/routerbox", "demo", "--modem-only", "--modem", "EC25-E", "--seconds", "600"},
      "s] ", 120s);
  EXPECT_EQ(r.status, 130) << r.out;
  EXPECT_NE(r.out.find("wwanhostd: stopped"), std::string::npos) << r.out;
}

TEST(Demo, UnknownModemOrTimeIsAUsageError) {
  for (const char *args :
       {"--modem NOKIA3310", "--seconds 0", "--seconds x", "--bogus", "--scenario roaming", "--modem"}) {
    DemoRun r = run(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("; see routerbox demo --help\n"), std::string::npos) << r.out;
  }
}

}  // namespace

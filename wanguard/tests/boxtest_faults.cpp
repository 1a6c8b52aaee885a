// wanguard stopped or starved at the wrong moment: killed at any command, a full or read-only undo
// directory, a packet filter tool that is missing. At every moment the undo files must cover what is
// installed (the firewall scripts run them with plain sh), hold nothing for a rule that did not go in,
// and a later run must install everything again.
#include <sys/mount.h>

#include "guard_fixture.h"

namespace {

using namespace wgtest;

// Every family on: mangle drops for two WANs and a VLAN, FTP, service ports, telnet with a source
// list on two slots, SSH, HTTP (with IPv6), HTTPS, custom telnet, LAN and VLAN isolation.
void every_family(const Store& st) {
  st.s(0x8000F201, "br0");
  st.ip(0x10004, "192.168.1.1");
  st.ip(0x10005, "255.255.255.0");
  st.i(0x10083, 1);
  st.s(0x8001000B, "usbnet0");
  st.ip(0x80010002, "10.64.1.2");
  st.i(0x10100, 1);
  st.s(0x80010190, "eth1");
  st.ip(0x80010110, "10.0.1.2");
  st.i(0x930010, 1);
  st.s(0x9300C0, "br1");
  st.ip(0x9300D0, "192.168.10.1");
  st.ip(0x930120, "255.255.255.0");
  st.i(0x930110, 1);
  st.i(0x930101, 1);
  st.i(0x930100, 1);
  st.i(0x1F0216, 1);
  st.i(0x1F0211, 21);
  st.i(0x15000E, 0);
  st.i(0x150015, 0);
  st.i(0x150016, 1);
  st.i(0x10600, 99);
  st.i(0x10601, 1);
  st.i(0x153300, 1);
  st.i(0x153500, 1);
  st.s(0x153400, "1.2.3.4");
  st.i(0x10078, 1);
  st.i(0x20100, 0);
  st.i(0x900000, 1);
  st.i(0x20150, 0);
  st.i(0x150019, 1);
  st.i(0x150017, 2323);
  st.i(0x15001B, 0);
  st.s(0x15001C, "192.168.1.5");
}

// Runs every undo file the way the router's scripts do after a crash (plain sh: a line whose rule never
// went in removes nothing and the rest goes on), then removes them.
void undo_as_the_router_does() {
  if (fs::exists(kNat)) {
    for (const auto& e : fs::directory_iterator(kNat)) {
      const std::string name = e.path().filename();
      if (name.rfind("blkwan.wan", 0) == 0) sh("sh " + e.path().string() + " >/dev/null 2>&1");
    }
    for (const std::string& f : {kBlkwan, kFtp, kPkts})
      if (fs::exists(f)) sh("sh " + f + " >/dev/null 2>&1");
  }
  fs::remove_all(kNat);
}

// wanguard with a PATH whose iptables and ip6tables count their calls and kill wanguard with SIGKILL at
// call `at`, before the real tool runs (before = true) or after it.
Result run_killed_at(int at, bool before) {
  sh("mkdir -p /var/killer && echo 0 > /var/killer/count");
  for (const char* tool : {"iptables", "ip6tables"}) {
    const std::string path = std::string("/var/killer/") + tool;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "n=$(($(cat /var/killer/count) + 1)); echo $n > /var/killer/count\n"
                        << "if [ $n -eq " << at << " ] && [ " << (before ? 1 : 0)
                        << " = 1 ]; then pkill -KILL -x wanguard; exit 1; fi\n"
                        << "/usr/sbin/" << tool << " \"$@\"; rc=$?\n"
                        << "if [ $n -eq " << at << " ]; then pkill -KILL -x wanguard; fi\n"
                        << "exit $rc\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  const char* path = std::getenv("PATH");
  return run_program({routerbox::bin_dir() + "/wanguard"},
                     {"PATH=/var/killer:" + std::string(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin")});
}

int tool_calls() { return std::atoi(read_file("/var/killer/count").c_str()); }

class GuardFaults : public GuardTest {};

// Killed at twenty points spread over the run, by the packet filter command it had reached, half of
// them just before that command and half just after.
class GuardKills : public GuardTest {
 protected:
  void SetUp() override {
    GuardTest::SetUp();
    every_family(st);
    guard();
    whole = tables();
    // Every family is there: the kills fall into every one of them.
    for (const char* chain : {"mangle block_wan_pkts", "filter block_ftp_from_wan", "filter block_protocol",
                              "filter block_telnet", "filter block_ssh", "filter block_http",
                              "filter block_https", "ip6 filter block_http"})
      EXPECT_TRUE(whole.count(chain)) << chain;
    EXPECT_EQ(whole.at("filter FORWARD").size(), 1u + 4u);
    undo_as_the_router_does();
    ASSERT_EQ(listing(), before);
    // How many packet filter commands a whole run gives.
    ASSERT_EQ(run_killed_at(100000, false).status, 0);
    calls = tool_calls();
    ASSERT_GT(calls, 40);
    undo_as_the_router_does();
    ASSERT_EQ(listing(), before);
  }

  template <typename Check>
  void at_twenty_points(Check check) {
    for (int i = 0; i < 20; ++i) {
      const int at = 1 + i * (calls - 1) / 19;
      const bool ahead = i % 2 == 0;
      SCOPED_TRACE("killed at packet filter command " + std::to_string(at) + " of " + std::to_string(calls) +
                   (ahead ? " (before it)" : " (after it)"));
      ASSERT_EQ(run_killed_at(at, ahead).status, 128 + SIGKILL);
      check();
    }
  }

  Tables whole;
  int calls = 0;
};

// Each time the undo files give back the filter as it was.
TEST_F(GuardKills, TheUndoFilesCoverWhatIsInstalled) {
  at_twenty_points([&] {
    undo_as_the_router_does();
    EXPECT_EQ(listing(), before);
  });
}

// And a run after the killed one installs every rule, with undo files that give it back.
TEST_F(GuardKills, TheNextRunInstallsEverything) {
  at_twenty_points([&] {
    const Result again = run_wanguard();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tables(), whole);
    EXPECT_FALSE(fs::exists(kBlkwan + ".part"));
    undo_as_the_router_does();
    EXPECT_EQ(listing(), before);
  });
}

// The undo directory full or read-only, the directory missing where it cannot be made, the packet filter
// tools missing: a failure status and a message, and the undo files afterwards give back the filter
// exactly (nothing is left installed that they do not remove). Once the fault is gone, a run installs
// everything.
struct Fault {
  const char* name;
  const char* setup;     // shell commands that make the fault
  const char* teardown;  // and take it away
  bool no_tools;         // run with a PATH without iptables and ip6tables
  const char* message;   // a part of what wanguard says on standard error
};

class GuardFaultRows : public GuardTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(GuardFaultRows, EndWithAFailureAndLeaveNothingTheUndoMisses) {
  const Fault& f = GetParam();
  every_family(st);
  guard();
  const Tables whole = tables();
  undo_as_the_router_does();
  ASSERT_EQ(listing(), before);

  ASSERT_EQ(sh(f.setup), 0) << f.setup;
  std::vector<std::string> env;
  if (f.no_tools) env.push_back("PATH=/nonexistent");
  // Standard error in /var: /tmp may be the fault.
  const std::string err_path = "/var/wgtest.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const std::string prog = routerbox::bin_dir() + "/wanguard";
    execl(prog.c_str(), "wanguard", static_cast<char*>(nullptr));
    _exit(127);
  }
  int st_raw = 0;
  ASSERT_EQ(waitpid(pid, &st_raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(st_raw));
  EXPECT_EQ(WEXITSTATUS(st_raw), 1);
  EXPECT_NE(read_file(err_path).find(f.message), std::string::npos) << read_file(err_path);

  // What the undo files (where there are any) do not remove was never installed.
  if (fs::exists(kNat)) {
    for (const auto& e : fs::directory_iterator(kNat)) {
      const std::string name = e.path().filename();
      if (name.rfind("blkwan.wan", 0) == 0) sh("sh " + e.path().string() + " >/dev/null 2>&1");
    }
    for (const std::string& file : {kBlkwan, kFtp, kPkts})
      if (fs::exists(file)) sh("sh " + file + " >/dev/null 2>&1");
  }
  EXPECT_EQ(listing(), before);

  ASSERT_EQ(sh(f.teardown), 0) << f.teardown;
  undo_as_the_router_does();
  const Result again = run_wanguard();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(tables(), whole);
  undo_as_the_router_does();
  EXPECT_EQ(listing(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GuardFaultRows,
    ::testing::Values(
        Fault{"FullNat",
              "mkdir -p /tmp/nat && mount -t tmpfs -o size=64k tmpfs /tmp/nat && "
              "dd if=/dev/zero of=/tmp/nat/filler bs=4k >/dev/null 2>&1; true",
              "rm -f /tmp/nat/filler && umount /tmp/nat", false, "cannot write its undo lines to /tmp/nat/"},
        Fault{"ReadOnlyNat", "mkdir -p /tmp/nat && mount -t tmpfs -o ro tmpfs /tmp/nat", "umount /tmp/nat", false,
              "cannot write its undo lines to /tmp/nat/"},
        Fault{"NoNatAndReadOnlyTmp", "mount -o remount,ro /tmp", "mount -o remount,rw /tmp", false,
              "cannot create the directory /tmp/nat"},
        Fault{"NoPacketFilterTools", "true", "true", true, "commands failed (the first: iptables -t mangle -N "
                                                           "block_wan_pkts); their undo lines are taken back"}),
    [](const ::testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

// A refused rule keeps no undo line, and a blkwan.clr whose families did not all go in does not stop the
// next run from installing them.
TEST_F(GuardFaults, RefusedRulesLeaveNoUndoLineAndTheNextRunInstallsThem) {
  every_family(st);
  const Result r = run_program({routerbox::bin_dir() + "/wanguard"}, {"PATH=/nonexistent"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(kBlkwan));
  EXPECT_FALSE(fs::exists(kPkts));
  EXPECT_FALSE(fs::exists(kFtp));
  EXPECT_FALSE(fs::exists(wan_file(99)));
  EXPECT_TRUE(fs::exists(kBlkwan + ".part"));
  guard();
  EXPECT_FALSE(fs::exists(kBlkwan + ".part"));
  EXPECT_EQ(tables().at("filter block_protocol").size(), 8u);
  undo_restores();
}

}  // namespace

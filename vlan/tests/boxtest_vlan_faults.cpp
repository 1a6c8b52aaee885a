// vlan stopped or starved at the wrong moment: killed with SIGKILL at any of its commands, /tmp full or
// read-only, iptables, brctl or ebtables missing. Whatever the moment, its clear (`vlan -c`, then the undo
// scripts run with plain sh as the router runs them) gives back the packet filter, the bridges and the
// links as they were before the setup; a setup after a stopped one makes everything a whole one makes;
// a run that could not record or install a rule keeps status 0, says what it left out, and leaves no
// undo line for what did not go in. Also: the clear removes eth0 VLAN interfaces that are down, and no
// interface whose name merely contains "eth0.".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vlanbox.h"

using ::testing::HasSubstr;
using namespace vlantest;

routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true, .wifi_aps = true}; }

namespace {

using Lines = std::vector<std::string>;

// Everything a setup may change: every table of iptables, ip6tables and ebtables, each bridge with its
// ports, every link. With whole, each link with its MAC and flags (a clear must give back the links as
// they were); without, the undo scripts too, and the links without MAC and carrier (a link made again
// gets a MAC of its own, and its carrier settles in its own time).
std::string state(bool whole) {
  std::string s;
  if (!whole)
    s += "for f in /tmp/*.clr /tmp/l2w_policy_clr; do [ -e \"$f\" ] && { echo \"## $f\"; cat \"$f\"; }; "
         "done; ";
  s += "for t in filter mangle nat raw security; do echo \"## iptables $t\"; iptables -t $t -S 2>&1; done; "
       "for t in filter mangle nat raw security; do echo \"## ip6tables $t\"; ip6tables -t $t -S 2>&1; done; "
       "for t in filter nat broute; do echo \"## ebtables $t\"; ebtables -t $t -L 2>&1; done; "
       "echo '## bridges'; for b in /sys/class/net/*/bridge; do [ -e \"$b\" ] || continue; d=${b%/bridge}; "
       "echo \"${d##*/}: $(ls $d/brif | tr '\\n' ' ')\"; done; echo '## links'; ";
  s += whole ? "ip -br link show | awk '{print $1, $3, $NF}' | sort"
             : "ip -br link show | awk '{print $1, $NF}' | sed 's/NO-CARRIER,//; s/,LOWER_UP//; s/,M-DOWN//' "
               "| sort";
  return sh(s);
}

// The lines one listing has and the other lacks, for a readable failure.
std::string diff(const std::string& a, const std::string& b) {
  std::string out;
  const Lines la = lines_of(a), lb = lines_of(b);
  auto has = [](const Lines& l, const std::string& x) { return std::find(l.begin(), l.end(), x) != l.end(); };
  for (const std::string& l : lb)
    if (!has(la, l)) out += "+ " + l + "\n";
  for (const std::string& l : la)
    if (!has(lb, l)) out += "- " + l + "\n";
  return out;
}

// The clear as the router does it: `vlan -c` (with the given environment), then every undo script left
// under /tmp run with plain sh and removed.
void clear_as_the_router_does(const std::string& env = "") {
  sh(env + " vlan -c >/dev/null 2>&1");
  sh("for f in /tmp/*.clr /tmp/l2w_policy_clr; do [ -e \"$f\" ] && sh \"$f\" >/dev/null 2>&1; rm -f \"$f\"; "
     "done");
}

struct Config {
  const char* name;
  const char* seed;
  const char* setup;  // vlan's options for the setup
  int points;         // how many kill points over its run
};

// A: two LAN groups without an Ethernet WAN, each leaving by its own WAN (the policy chains), routing
// groups over them (RETURN rules), deny-internet for AP 0, second-band AP 1 and LAN port 1 (broute
// marks, WAN drops), two APs; a plain setup, so a setup after a stopped one starts from what it left.
// B: a LAN port and two APs bridged straight onto the main WAN (WAN bridges brx0 and brx1), the APs put
// into their bridges (a restart). C: tag-based mode with a subnet bridge br12 and deny-internet marks.
const Config kConfigs[] = {
    {"PolicyRoutingGroupsAndDeny",
     "0x00934290 uint 1\n0x00934240 uint 1\n0x00934270 uint 99\n"
     "0x00934291 uint 1\n0x00934241 uint 2\n0x00934211 uint 20\n0x00934271 uint 3\n"
     "0x00010004 ip 192.168.8.1\n0x00010005 ip 255.255.255.0\n0x009300d0 ip 192.168.9.1\n"
     "0x00030003 ip 192.168.8.10\n0x00030004 ip 192.168.8.99\n0x00930030 ip 192.168.9.5\n"
     "0x8000f341 raw 020000000001\n0x8000f342 raw 020000000003\n"
     "0x00190002 u8 2\n0x00190100 u8 1\n0x00190101 u8 1\n0x00932101 u8 20\n0x00932131 u8 1\n"
     "0x00932302 uint 12\n0x00932322 uint 1\n0x00932342 uint 3\n"
     "0x00932380 uint 1\n0x00932341 uint 1\n0x00932361 uint 2\n0x00932301 uint 1\n0x00932321 uint 2\n"
     "0x8001000b str \"eth9\"\n0x80010190 str \"usbnet0\"\n0x80010192 str \"wwan1\"\n",
     "-b 0", 20},
    {"WanBridgesForAPortAndAps",
     "0x00010600 u8 99\n"
     "0x00934291 uint 1\n0x00934241 uint 1\n0x00934211 uint 50\n0x00934231 uint 1\n0x00934271 uint 99\n"
     "0x8000f341 raw 020000000001\n0x8000f371 raw 020000000002\n"
     "0x00190002 u8 2\n"
     "0x00190100 u8 1\n0x00932150 u8 1\n0x00932140 u8 99\n"
     "0x00190101 u8 1\n0x00932151 u8 1\n0x00932141 u8 99\n0x00932111 u8 7\n",
     "-r", 10},
    {"TagBasedSubnetAndDeny", kTagBasedThreeRows,
     "-r", 10},
};

// The tools vlan makes things with; in the kill runs each is a front first on PATH that counts the
// calls and kills vlan (by the process id the run wrote) at call `at`, before the real tool runs
// (ahead) or after it.
const char* const kTools[] = {"iptables", "ip6tables", "ebtables", "brctl", "vconfig", "ifconfig"};

struct VlanRun {
  int status;
  std::string out;
};

VlanRun killed_at(const Config& c, int at, bool ahead) {
  sh("mkdir -p /var/killer && echo 0 > /var/killer/count");
  for (const char* tool : kTools) {
    std::string real = sh(std::string("command -v ") + tool);
    while (!real.empty() && real.back() == '\n') real.pop_back();
    const std::string front = std::string("/var/killer/") + tool;
    std::ofstream(front) << "#!/bin/sh\n"
                         << "n=$(($(cat /var/killer/count) + 1)); echo $n > /var/killer/count\n"
                         << "if [ $n -eq " << at << " ] && [ " << (ahead ? 1 : 0)
                         << " = 1 ]; then kill -KILL $(cat /var/killer/pid); exit 1; fi\n"
                         << real << " \"$@\"; rc=$?\n"
                         << "if [ $n -eq " << at << " ]; then kill -KILL $(cat /var/killer/pid); fi\n"
                         << "exit $rc\n";
    ::chmod(front.c_str(), 0755);
  }
  VlanRun r{};
  r.out = sh(std::string("sh -c 'echo $$ > /var/killer/pid; export PATH=/var/killer:$PATH; exec vlan ") +
                 c.setup + "' 2>&1",
             &r.status);
  return r;
}

int tool_calls() { return std::atoi(slurp("/var/killer/count").c_str()); }

struct KillPoint {
  const Config* config;
  int point;  // 0 .. config->points - 1
};

void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.config->name << " point " << k.point; }

std::vector<KillPoint> kill_points() {
  std::vector<KillPoint> out;
  for (const Config& c : kConfigs)
    for (int i = 0; i < c.points; ++i) out.push_back({&c, i});
  return out;
}

class VlanKilled : public ::testing::TestWithParam<KillPoint> {};

// Point i of P is the command 1 + i (N - 1) / (P - 1) of the N tool commands a whole setup runs, the
// even points just before that command and the odd ones just after it: 20 points over the richest
// setup, 10 over each of the others.
TEST_P(VlanKilled, TheClearGivesBackTheStateBeforeAndASetupAfterwardsMakesEverything) {
  const Config& c = *GetParam().config;
  ASSERT_TRUE(seed(c.seed));
  const std::string before = state(true);

  const VlanRun counted = killed_at(c, 0, false);
  ASSERT_EQ(counted.status, 0) << counted.out;
  const int calls = tool_calls();
  ASSERT_GT(calls, 40);
  const std::string whole = state(false);
  clear_as_the_router_does();
  ASSERT_TRUE(state(true) == before) << "a whole setup's clear left:\n" << diff(before, state(true));

  const int i = GetParam().point;
  const int at = 1 + i * (calls - 1) / (c.points - 1);
  const bool ahead = i % 2 == 0;
  SCOPED_TRACE("killed at tool command " + std::to_string(at) + " of " + std::to_string(calls) +
               (ahead ? ", before it" : ", after it"));
  VlanRun k = killed_at(c, at, ahead);
  EXPECT_EQ(k.status, 128 + 9) << k.out;
  // (A command that runs a script, such as ". /tmp/l2w_policy_clr", finishes it without vlan.)
  EXPECT_GE(tool_calls(), at);
  clear_as_the_router_does();
  std::string now = state(true);
  EXPECT_TRUE(now == before) << "the clear after the kill left:\n" << diff(before, now);

  k = killed_at(c, at, ahead);
  EXPECT_EQ(k.status, 128 + 9) << k.out;
  const std::string again = run_vlan(c.setup);
  now = state(false);
  EXPECT_TRUE(now == whole) << "the setup after the kill differs from a whole one:\n" << diff(whole, now);
  clear_as_the_router_does();
  now = state(true);
  EXPECT_TRUE(now == before) << "the clear left:\n" << diff(before, now);
}

INSTANTIATE_TEST_SUITE_P(Points, VlanKilled, ::testing::ValuesIn(kill_points()),
                         [](const ::testing::TestParamInfo<KillPoint>& i) {
                           return std::string(i.param.config->name) + "_" + std::to_string(i.param.point);
                         });

// Faults a run meets: /tmp full (64k left, filled) or read-only, iptables, brctl or ebtables
// not there (a PATH of every program but that one).
struct Fault {
  const char* name;
  const char* make;     // shell commands that make the fault
  const char* undo;     // and take it away
  const char* missing;  // the tool that is not on PATH, or nullptr
  const char* says;     // part of what vlan prints about what it left out
};

const Fault kFaults[] = {
    // The box's own /tmp made full or read-only where it is (a remount): a file system mounted over it
    // would also hide the build tree when that lies under /tmp.
    {"FullTmp",
     "used=$(df -k /tmp | awk 'NR == 2 { print $3 }') && mount -o remount,size=$((used + 64))k /tmp && "
     "{ dd if=/dev/zero of=/tmp/filler bs=4k >/dev/null 2>&1; true; }",
     "rm -f /tmp/filler && mount -o remount,size=50% /tmp", nullptr,
     "left out: iptables -t mangle -A FORWARD -i br+ -j L2W_POLICY_B (its undo line cannot be written to "
     "/tmp/l2w_policy_clr)"},
    {"ReadOnlyTmp", "mount -o remount,ro /tmp", "mount -o remount,rw /tmp", nullptr,
     "left out: bridge br0 (its removal cannot be recorded in /tmp/bridge_if_brx.clr)"},
    {"NoIptables", "true", "true", "iptables",
     "left out: iptables -t mangle -A FORWARD -i br+ -j L2W_POLICY_B (refused, status 127)"},
    {"NoBrctl", "true", "true", "brctl", "left out: bridge br0 (brctl addbr refused, status 127)"},
    {"NoEbtables", "true", "true", "ebtables",
     "left out: ebtables -t broute -A BROUTING -i ra0 -j mark --mark-set 0x8 --mark-target CONTINUE "
     "(refused, "
     "status 127)"},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class VlanFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(VlanFaults, StatusZeroWhatWasLeftOutNamedAndTheClearGivesEverythingBack) {
  const Fault& f = GetParam();
  const Config& c = kConfigs[0];
  ASSERT_TRUE(seed(c.seed));
  const std::string before = state(true);
  run_vlan(c.setup);
  const std::string whole = state(false);
  clear_as_the_router_does();
  ASSERT_TRUE(state(true) == before);

  std::string env;
  if (f.missing) {
    // Every program of the system's directories but the missing one.
    ASSERT_EQ(
        sh(std::string("mkdir -p /var/farm && cp -sn /usr/sbin/* /usr/bin/* /var/farm/ 2>/dev/null; rm -f "
                       "/var/farm/") +
           f.missing + "; echo ok"),
        "ok\n");
    env = "PATH=" + routerbox::bin_dir() + ":/var/farm";
  }
  int st = -1;
  sh(f.make, &st);
  ASSERT_EQ(st, 0) << f.make;
  const std::string out = sh(env + " vlan " + c.setup + " 2>&1; echo \"status $?\"");
  EXPECT_THAT(out, HasSubstr(f.says));
  EXPECT_THAT(out, HasSubstr("status 0\n"));
  if (f.missing) {
    EXPECT_THAT(out, HasSubstr(std::string("[W] ") + f.missing + " not found"));
    // No undo line stays for a rule that did not go in.
    EXPECT_EQ(
        sh(std::string("cat /tmp/*.clr /tmp/l2w_policy_clr 2>/dev/null | grep -c '^") + f.missing + " '"),
        "0\n");
  }
  // The clear, still under the fault, gives back the state before the setup.
  clear_as_the_router_does(env);
  std::string now = state(true);
  EXPECT_TRUE(now == before) << "the clear left:\n" << diff(before, now);

  sh(f.undo, &st);
  ASSERT_EQ(st, 0) << f.undo;
  clear_as_the_router_does();
  // With the fault gone a setup makes everything again.
  run_vlan(c.setup);
  now = state(false);
  EXPECT_TRUE(now == whole) << "the setup after the fault differs from a whole one:\n" << diff(whole, now);
  clear_as_the_router_does();
  now = state(true);
  EXPECT_TRUE(now == before) << "the clear left:\n" << diff(before, now);
}

INSTANTIATE_TEST_SUITE_P(Rows, VlanFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

// An eth0 VLAN interface that is down (a run stopped between "vconfig add" and "ifconfig up") goes with
// the clear; an interface whose name only contains "eth0." stays.
TEST(VlanClearInterfaces, DownOnesGoAndOnlyNamesBeginningWithEth0Dot) {
  int st = -1;
  sh("vconfig add eth0 7 && vconfig add eth0 8 && ifconfig eth0.8 up && "
     "ip link add xeth0.9 type veth peer name xeth0.9p && ip link set xeth0.9 up",
     &st);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(link_exists("eth0.7"));
  ASSERT_EQ(sh("ip -br link show eth0.7 | grep -c ',UP'"), "0\n");
  run_vlan("-c");
  EXPECT_FALSE(link_exists("eth0.7"));
  EXPECT_FALSE(link_exists("eth0.8"));
  EXPECT_TRUE(link_exists("xeth0.9"));
  EXPECT_TRUE(link_exists("eth0"));
}

}  // namespace

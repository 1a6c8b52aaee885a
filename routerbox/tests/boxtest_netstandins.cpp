// The box's network stand-ins, from inside a box with the switch's CPU port: vconfig's VLAN interfaces
// (real interfaces that join bridges, double tags too), bridge-utils' brctl, the ebtables front's broute
// table with ebtables' rule semantics next to the real filter table, and the simulated switch's setting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <string>

#include "routerbox/box.h"

namespace rb = routerbox;
using ::testing::HasSubstr;

// With the CPU port asked for, the box holds eth0 and eth0-sw and sets the switch variable, which
// the tests below rely on; the remaining options keep their defaults.
rb::BoxOptions rb::test_box_options() { return {.cpu_port = true}; }

namespace {

struct Out {
  // -1 when the shell could not be started or was ended by a signal, so it never equals a real
  // exit status.
  int status;
  std::string text;  // standard output and error
};

Out sh(const std::string& cmd) {
  Out o{-1, {}};
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return o;
  char buf[4096];
  // Reads to the end of the output before pclose, so a command that writes more than a pipe holds
  // is not stuck waiting for a reader.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) o.text.append(buf, n);
  int st = ::pclose(p);
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return o;
}

bool exists(const std::string& path) {
  // lstat looks at the entry itself, and a symbolic link such as those in /sys/class/net counts
  // without its target being followed.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(NetStandins, CpuPortAndSwitchSetting) {
  EXPECT_TRUE(exists("/sys/class/net/eth0"));
  EXPECT_TRUE(exists("/sys/class/net/eth0-sw"));
  ASSERT_NE(std::getenv(rb::kSwitchSimEnv), nullptr);
  EXPECT_STREQ(std::getenv(rb::kSwitchSimEnv), rb::kSwitchSimDir);
}

TEST(NetStandins, VlanInterfacesSingleAndDoubleTaggedJoinBridges) {
  // The outer interface comes up before the inner one, as vlan brings them up: the kernel's 802.1Q
  // interface does not come up over a lower one that is down.
  Out r =
      sh("vconfig add eth0 2 && ifconfig eth0.2 up && vconfig add eth0.2 7 && ifconfig eth0.2.7 up && "
         "brctl addbr br3 && brctl stp br3 off && brctl setfd br3 0 && brctl setageing br3 60 && "
         "brctl addif br3 eth0.2.7 && brctl addif br3 eth0.2");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_TRUE(exists("/sys/class/net/br3/brif/eth0.2"));
  EXPECT_TRUE(exists("/sys/class/net/br3/brif/eth0.2.7"));
  // A second add of the same VLAN fails, as it does on the router.
  EXPECT_NE(sh("vconfig add eth0 2").status, 0);
  EXPECT_EQ(sh("ifconfig eth0.2 hw ether 020000000009").status, 0);
  EXPECT_THAT(sh("cat /sys/class/net/eth0.2/address").text, HasSubstr("02:00:00:00:00:09"));
  EXPECT_EQ(sh("brctl delif br3 eth0.2.7 && vconfig rem eth0.2.7").status, 0);
  EXPECT_FALSE(exists("/sys/class/net/eth0.2.7"));
  for (const char* bad : {"vconfig add eth0 4096", "vconfig add 'eth0;touch /tmp/x' 3", "vconfig add -eth0 3",
                          "vconfig rem 'eth0.2;touch /tmp/x'"})
    EXPECT_NE(sh(bad).status, 0) << bad;
  EXPECT_FALSE(exists("/tmp/x"));
}

TEST(NetStandins, BrouteTableKeepsEbtablesRuleSemantics) {
  // The front answers as ebtables-nft does, which is the real tool beside it on a workstation. Where the
  // kernel has a broute table (the router VM), the front hands every table to the real tool, there
  // ebtables-legacy with its own wording: nothing of the front is left to check.
  sh("ebtables -t broute -L");
  std::ifstream probe("/run/routerbox/broute-real");
  if (probe.get() == '1') GTEST_SKIP() << "this kernel has a broute table: the box's ebtables front is not in use";
  const std::string deny = " BROUTING -i ra0 -j mark --mark-set 0x8 --mark-target CONTINUE";
  const std::string deny2 = " BROUTING -i eth0.3 -j mark --mark-set 0x8 --mark-target CONTINUE";
  struct Step {
    std::string cmd;
    int status;
    std::string says;  // part of the output
  } steps[] = {
      {"ebtables -t broute -L", 0,
       "Bridge table: broute\n\nBridge chain: BROUTING, entries: 0, policy: ACCEPT\n"},
      {"ebtables -t broute -A" + deny, 0, ""},
      {"ebtables -t broute -A" + deny2, 0, ""},
      {"ebtables -t broute -I BROUTING 1 -p ipv4 -i ra1 -j DROP", 0, ""},
      {"ebtables -t broute -L BROUTING", 0,
       "Bridge chain: BROUTING, entries: 3, policy: ACCEPT\n-p IPv4 -i ra1 -j DROP\n"
       "-i ra0 -j mark --mark-set 0x8 --mark-target CONTINUE\n"
       "-i eth0.3 -j mark --mark-set 0x8 --mark-target CONTINUE\n"},
      {"ebtables -t broute -D" + deny, 0, ""},
      {"ebtables -t broute -D" + deny, 1, "ebtables: Bad rule (does a matching rule exist in that chain?)"},
      {"ebtables -t broute -I BROUTING 5 -i ra2 -j DROP", 1, "Index of insertion too big"},
      {"ebtables -t broute -A NOCHAIN -j DROP", 1, "No chain/target/match by that name"},
      {"ebtables -t broute -L", 0,
       "entries: 2, policy: ACCEPT\n-p IPv4 -i ra1 -j DROP\n-i eth0.3 -j mark --mark-set 0x8 --mark-target "
       "CONTINUE\n"},
      {"ebtables -t broute -N tagged", 0, ""},
      {"ebtables -t broute -N tagged", 1, "Chain already exists"},
      {"ebtables -t broute -A tagged -j DROP", 0, ""},
      {"ebtables -t broute -X tagged", 4, "Device or resource busy"},
      {"ebtables -t broute -F tagged", 0, ""},
      {"ebtables -t broute -X tagged", 0, ""},
      {"ebtables -t broute -F BROUTING", 0, ""},
      {"ebtables -t broute -L", 0, "Bridge chain: BROUTING, entries: 0, policy: ACCEPT\n"},
      // Every other table is the real one.
      {"ebtables -A FORWARD -i ra0 -j DROP && ebtables -L FORWARD", 0, "-i ra0 -j DROP"},
      {"ebtables -t filter -D FORWARD -i ra9 -j DROP", 1, "Bad rule"},
      {"ebtables -t nat -L", 0, "Bridge table: nat"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.cmd);
    Out o = sh(s.cmd);
    EXPECT_EQ(o.status, s.status) << o.text;
    EXPECT_THAT(o.text, HasSubstr(s.says));
  }
  EXPECT_THAT(sh("ebtables -t broute -L").text, ::testing::Not(HasSubstr("tagged")));
}

}  // namespace

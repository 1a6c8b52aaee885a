// What a setup makes and what a clear takes away, in a box with the switch's CPU port and the radios'
// interfaces: for five configurations the packet filter (every table of iptables, ip6tables and
// ebtables), the bridges with their ports and the links are after `vlan -c` what they were before the
// setup, and a second run of the same setup leaves the same state as one. Also: a group whose MAC key
// is missing still gets a working bridge, and bridges the store has no name key for (an AP-only group,
// an explicit bridge number) are removed by the clear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vlanbox.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace vlantest;

routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true, .wifi_aps = true}; }

namespace {

using Lines = std::vector<std::string>;

// Everything a setup may change: the packet filter table by table, each bridge with its ports, every
// link with its flags and (with addresses) its MAC. A link made again gets a MAC of its own and its
// carrier state settles in its own time: a second setup is compared without either.
std::string state(bool addresses = true) {
  return sh(std::string(addresses ? "" : "for f in /tmp/*.clr /tmp/l2w_policy_clr; do echo \"## $f\"; cat $f; done 2>/dev/null; ") +
      "for t in filter mangle nat raw security; do echo \"## iptables $t\"; iptables -t $t -S 2>&1; done; "
      "for t in filter mangle nat raw security; do echo \"## ip6tables $t\"; ip6tables -t $t -S 2>&1; done; "
      "for t in filter nat broute; do echo \"## ebtables $t\"; ebtables -t $t -L 2>&1; done; "
      "echo '## bridges'; for b in /sys/class/net/*/bridge; do d=${b%/bridge}; "
      "echo \"${d##*/}: $(ls $d/brif | tr '\\n' ' ')\"; done 2>/dev/null; "
      "echo '## links'; ip -br link show | awk '{" +
      std::string(addresses ? "print $1, $3, $NF" : "f = $NF; gsub(/NO-CARRIER,|,LOWER_UP/, \"\", f); print $1, f") +
      "}' | sort");
}

// The lines of b that a lacks and those of a that b lacks, for a readable failure.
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

struct Config {
  const char* name;
  const char* seed;
  const char* setup;  // vlan's options for the setup
  // What only a second setup adds (lines of the state), by design: tag-based mode starts by moving the
  // default VLAN's interface eth0.V out of br0 and its doubly tagged eth0.V.V in, which finds neither
  // bridge nor interface on a first setup (and the subnet step then adds eth0.V back).
  std::vector<std::string> second_adds = {};
};

const Config kConfigs[] = {
    // The main WAN on port 2, port 1 in LAN group 0.
    {"OneWanOneLanGroup",
     "0x00010600 u8 99\n0x00934290 uint 1\n0x00934240 uint 1\n"
     "0x00010004 ip 192.168.8.1\n0x00010005 ip 255.255.255.0\n"
     "0x8000f341 raw 020000000001\n0x8000f371 raw 020000000002\n",
     "-b 0"},
    // No Ethernet WAN: two LAN groups, group 0 leaving by the main WAN, group 1 by WAN 3.
    {"TwoLanGroupsWithAPolicy",
     "0x00934290 uint 1\n0x00934240 uint 1\n0x00934270 uint 99\n"
     "0x00934291 uint 1\n0x00934241 uint 2\n0x00934211 uint 20\n0x00934271 uint 3\n"
     "0x00010004 ip 192.168.8.1\n0x00010005 ip 255.255.255.0\n0x009300d0 ip 192.168.9.1\n"
     "0x00030003 ip 192.168.8.10\n0x00030004 ip 192.168.8.99\n0x00930030 ip 192.168.9.5\n"
     "0x8000f341 raw 020000000001\n0x8000f342 raw 020000000003\n"
     "0x8001000b str \"eth9\"\n0x80010190 str \"usbnet0\"\n0x80010192 str \"wwan1\"\n",
     "-b 0"},
    // Port 1 in group 0 with APs 0-2, AP 3 alone in group 1 (no LAN port, no MAC key), four WDS links;
    // set up by a restart, which also puts the APs into their bridges.
    {"FourApsOneInAGroupOfItsOwnAndWds",
     "0x00934290 uint 1\n0x00934240 uint 1\n0x8000f341 raw 020000000001\n"
     "0x00190002 u8 4\n0x00934250 uint 7\n"
     "0x00190100 u8 1\n0x00190101 u8 1\n0x00190102 u8 1\n"
     "0x00190103 u8 1\n0x00932103 u8 30\n0x00932133 u8 1\n"
     "0x00195000 u8 4\n",
     "-r"},
    // Tag-based mode with three rows: the default VLAN on port 1 with AP 0; VLAN 100 on port 2 with AP 1
    // in subnet 12, denied the internet; VLAN 200 in subnet 12 as well.
    {"TagBasedThreeRows", kTagBasedThreeRows,
     "-b 0",
     {"br0: eth0.1 eth0.1.1 ra0 ", "eth0.1.1@eth0 <BROADCAST,MULTICAST,UP>"}},
    // The main WAN on port 2; LAN port 1 (group 1) and two APs bridged straight onto it, AP 1 with an
    // inner VLAN of its own.
    {"LanPortAndApsBridgedOntoTheWan",
     "0x00010600 u8 99\n"
     "0x00934291 uint 1\n0x00934241 uint 1\n0x00934211 uint 50\n0x00934231 uint 1\n0x00934271 uint 99\n"
     "0x8000f341 raw 020000000001\n0x8000f371 raw 020000000002\n"
     "0x00190002 u8 2\n"
     "0x00190100 u8 1\n0x00932150 u8 1\n0x00932140 u8 99\n"
     "0x00190101 u8 1\n0x00932151 u8 1\n0x00932141 u8 99\n0x00932111 u8 7\n",
     "-r"},
};

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

class VlanUndo : public ::testing::TestWithParam<Config> {};

TEST_P(VlanUndo, AClearLeavesTheStateBeforeTheSetupAndASecondSetupDoublesNothing) {
  const Config& c = GetParam();
  ASSERT_TRUE(seed(c.seed));
  const std::string before = state(), before_names = state(false);
  run_vlan(c.setup);
  std::string once = state(false);
  ASSERT_FALSE(once == before_names) << "the setup changed nothing";
  run_vlan(c.setup);
  std::string twice = state(false);
  if (!c.second_adds.empty()) {
    EXPECT_EQ(diff(once, twice), "+ " + c.second_adds[0] + "\n+ " + c.second_adds[1] + "\n- br0: eth0.1 ra0 \n");
    once = twice;  // the rest of the check is on the tables and undo scripts, which must agree
  }
  EXPECT_TRUE(twice == once) << "a second setup left:\n" << diff(once, twice);
  run_vlan("-c");
  const std::string after = state();
  EXPECT_TRUE(after == before) << "the clear left:\n" << diff(before, after);
}

INSTANTIATE_TEST_SUITE_P(Configurations, VlanUndo, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& i) { return i.param.name; });

// Group 1 has APs only and no MAC key (nor a LAN interface of its own): on a restart its bridge is
// made, raised, named for both its APs, and the enabled one joins it.
TEST(VlanGroupWithoutMac, TheGroupStillGetsItsBridgeAndItsApsJoinIt) {
  ASSERT_TRUE(seed(
      "0x00934290 uint 1\n0x00934240 uint 1\n0x8000f341 raw 020000000001\n"
      "0x00190002 u8 3\n0x00934250 uint 1\n0x00190100 u8 1\n"
      "0x00190101 u8 1\n0x00932101 u8 30\n0x00932131 u8 1\n"
      "0x00190102 u8 0\n0x00932102 u8 30\n0x00932132 u8 1\n"));
  const std::string out = run_vlan("-r");
  EXPECT_THAT(out, Not(HasSubstr("AP 1: group 1 has no bridge")));
  ASSERT_TRUE(link_exists("br1"));
  EXPECT_THAT(slurp("/sys/class/net/br1/operstate"), Not(HasSubstr("down")));
  EXPECT_EQ(sh("ip -br link show br1 | grep -c UP"), "1\n");
  EXPECT_TRUE(in_bridge("br1", "ra1"));
  EXPECT_FALSE(in_bridge("br1", "ra2"));  // switched off
  EXPECT_EQ(text_at(0x80930051), "br1");
  EXPECT_EQ(text_at(0x80930052), "br1");
  EXPECT_EQ(text_at(0x9300c0), "br1");
  EXPECT_EQ(text_at(0x8000f302), "br1");
}

// Group 0 takes bridge number 7 and is doubly tagged: its bridge is br7. Group 1 has an AP only: its
// br1 has no name key a clear could read. Every bridge goes with the clear.
TEST(VlanClearRecords, BridgesWithoutANameKeyAreRemoved) {
  ASSERT_TRUE(seed(
      "0x00934290 uint 1\n0x00934240 uint 1\n0x00934220 uint 1\n0x00934400 uint 1\n0x00934410 uint 7\n"
      "0x8000f341 raw 020000000001\n"
      "0x00190002 u8 2\n0x00934250 uint 1\n0x00190100 u8 1\n"
      "0x00190101 u8 1\n0x00932101 u8 30\n0x00932131 u8 1\n"));
  run_vlan("-r");
  ASSERT_TRUE(link_exists("br7"));
  ASSERT_TRUE(link_exists("br1"));
  run_vlan("-c");
  EXPECT_FALSE(link_exists("br7"));
  EXPECT_FALSE(link_exists("br1"));
  EXPECT_FALSE(link_exists("br0"));
  EXPECT_EQ(sh("ls /sys/class/net | grep '^br'"), "");
}

}  // namespace

// LAN-to-WAN policy in a box: DROP rules towards every WAN but a group's own, routing marks with address
// ranges, option -k, the undo script restoring the mangle table exactly, and store texts that are no
// interface names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vlanbox.h"
#include "vlanexpect.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace vlantest;

routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true}; }

namespace {

const char* kEmptyMangle =
    "-P PREROUTING ACCEPT\n-P INPUT ACCEPT\n-P FORWARD ACCEPT\n-P OUTPUT ACCEPT\n-P POSTROUTING ACCEPT\n";

// No Ethernet WAN: both ports are LAN ports, group 0 (port 1) leaves by the main WAN, group 1 (port 2)
// by WAN 3. Named WANs: the main WAN, 1, 3 and 14; WAN 2's name is no interface name.
const char* kPolicy =
    "0x00934290 uint 1\n"
    "0x00934240 uint 1\n"
    "0x00934270 uint 99\n"
    "0x00934291 uint 1\n"
    "0x00934241 uint 2\n"
    "0x00934211 uint 20\n"
    "0x00934271 uint 3\n"
    "0x00030003 ip 192.168.8.10\n"
    "0x00030004 ip 192.168.8.99\n"
    "0x00930030 ip 192.168.9.5\n"
    "0x8001000b str \"eth9\"\n"
    "0x80010190 str \"usbnet0\"\n"
    "0x80010191 str \"eth1;touch /tmp/x\"\n"
    "0x80010192 str \"wwan1\"\n"
    "0x8001019d str \"wwan14\"\n";

Lines policy_lines(bool earlier) {
  return policy(
      {
          // group 0: every named WAN but the main one
          "-i br0 -o usbnet0 -j DROP",
          "-i br0 -o wwan1 -j DROP",
          "-i br0 -o wwan14 -j DROP",
          // group 1: the main WAN and every named WAN but WAN 3
          "-i br1 -o eth9 -j DROP",
          "-i br1 -o usbnet0 -j DROP",
          "-i br1 -o wwan14 -j DROP",
      },
      {
          "-m iprange --src-range 192.168.8.10-192.168.8.99   -p all   -j MARK --set-mark 0xF0",
          "-s 192.168.9.5   -p all   -j MARK --set-mark 0xE2",  // no last address: the single one
      },
      earlier);
}

TEST(VlanPolicy, GroupsLeaveOnlyByTheirWanWithTheirMark) {
  ASSERT_TRUE(seed(kPolicy));
  std::string out = run_vlan("-b 0");
  Lines t = trace();
  Lines want = policy_lines(false);
  // The policy's lines, in order, after the LAN setup.
  auto first = std::find(t.begin(), t.end(), want[0]);
  ASSERT_NE(first, t.end());
  ASSERT_GE(static_cast<size_t>(t.end() - first), want.size());
  EXPECT_THAT(Lines(first, first + static_cast<long>(want.size())), ElementsAreArray(want));
  EXPECT_THAT(out, HasSubstr("[W] WAN interface name at 0x80010191 is not an interface name"));
  EXPECT_FALSE(::access("/tmp/x", F_OK) == 0);

  std::string mangle = sh("iptables -t mangle -S");
  for (const char* rule :
       {"-A PREROUTING -i br+ -j L2W_POLICY", "-A FORWARD -i br+ -j L2W_POLICY_B",
        "-A L2W_POLICY -m mark --mark 0x8 -j RETURN",
        "-A L2W_POLICY -m iprange --src-range 192.168.8.10-192.168.8.99 -j MARK --set-xmark 0xf0/0xffffffff",
        "-A L2W_POLICY -s 192.168.9.5/32 -j MARK --set-xmark 0xe2/0xffffffff",
        "-A L2W_POLICY_B -i br0 -o usbnet0 -j DROP", "-A L2W_POLICY_B -i br0 -o wwan14 -j DROP",
        "-A L2W_POLICY_B -i br1 -o eth9 -j DROP", "-A L2W_POLICY_B -i br1 -o wwan14 -j DROP"})
    EXPECT_THAT(mangle, HasSubstr(std::string(rule) + "\n"));
  EXPECT_THAT(mangle, ::testing::Not(HasSubstr("-i br1 -o wwan1 ")));
  EXPECT_THAT(mangle, ::testing::Not(HasSubstr("-i br0 -o eth9 ")));

  // -k rebuilds the policy: the earlier script runs first, the tables come out the same.
  clear_logs();
  run_vlan("-k");
  EXPECT_THAT(trace(), ElementsAreArray(policy_lines(true)));
  EXPECT_EQ(sh("iptables -t mangle -S"), mangle);

  // The undo script alone takes everything away again.
  EXPECT_EQ(sh("sh /tmp/l2w_policy_clr 2>&1; iptables -t mangle -S"), kEmptyMangle);
}

TEST(VlanPolicy, BridgedOrUplinkFreeGroupsGetNoPolicy) {
  ASSERT_TRUE(seed(kPolicy));
  ASSERT_TRUE(seed("0x00934230 uint 1\n0x00934271 uint 0\n"));
  run_vlan("-k");
  EXPECT_THAT(trace(), ElementsAreArray(policy({}, {}, false)));
}

}  // namespace

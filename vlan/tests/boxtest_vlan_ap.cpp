// Access points and WDS links in a box with the radios' interfaces: their group bridges, the rules that
// keep APs of different VLANs apart, the restart that puts them into bridges, and the AP undo file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vlanbox.h"
#include "vlanexpect.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace vlantest;

routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true, .wifi_aps = true}; }

namespace {

// Two LAN groups (port 1 VLAN 1, port 2 VLAN 20) and four APs: AP 0 in group 0 through the group's AP
// mask, AP 1 in group 1, AP 2 in group 1 but switched off, AP 3 in group 5, which has no LAN port.
// WDS mode 4: all four WDS links.
const char* kAps =
    "0x00934290 uint 1\n0x00934240 uint 1\n0x00934291 uint 1\n0x00934241 uint 2\n0x00934211 uint 20\n"
    "0x8000f341 raw 020000000001\n0x8000f342 raw 020000000003\n"
    "0x00190002 u8 4\n"
    "0x00934250 uint 1\n0x00190100 u8 1\n"
    "0x00190101 u8 1\n0x00932101 u8 20\n0x00932131 u8 1\n"
    "0x00190102 u8 0\n0x00932102 u8 20\n0x00932132 u8 1\n"
    "0x00190103 u8 1\n0x00932103 u8 30\n0x00932133 u8 5\n"
    "0x00195000 u8 4\n";

TEST(VlanAp, BridgesRulesAndRestart) {
  ASSERT_TRUE(seed(kAps));
  const std::string before =
      sh("ebtables -L; ebtables -t broute -L; iptables -S; iptables -t mangle -S; brctl show");
  std::string out = run_vlan("-r");
  EXPECT_THAT(out, HasSubstr("Wireless 2.4G AP0Wireless 2.4G AP1Wireless 2.4G AP2Wireless 2.4G AP3\n"));
  EXPECT_THAT(out, HasSubstr("[W] AP 3: group 5 has no bridge, the AP joins none"));
  auto ap = [](const std::string& c) { return A("vlan_start_ap", c); };
  auto br = [](const std::string& c) { return A("add_ap_br", c); };
  auto wds = [](const std::string& c) { return A("add_wds_br", c); };
  const std::string undo = " >> /tmp/ap_if_in_bridge.clr";
  Lines want = {
      ap("ebtables -I vlan_forward -i eth0.1 -o ra0 -j ACCEPT"),
      ap("ebtables -I vlan_forward -i eth0.1.1 -o ra0 -j ACCEPT"),
      ap("ebtables -A vlan_forward -i ra1 -o ra0 -j DROP"),
      ap("ebtables -A vlan_forward -i ra2 -o ra0 -j DROP"),
      ap("ebtables -A vlan_forward -i ra3 -o ra0 -j DROP"),
      ap("ebtables -I vlan_forward -i eth0.20 -o ra1 -j ACCEPT"),
      ap("ebtables -I vlan_forward -i eth0.20.20 -o ra1 -j ACCEPT"),
      ap("ebtables -A vlan_forward -i ra3 -o ra1 -j DROP"),
      ap("ebtables -I vlan_forward -i eth0.20 -o ra2 -j ACCEPT"),  // off, but its rules are made
      ap("ebtables -I vlan_forward -i eth0.20.20 -o ra2 -j ACCEPT"),
      ap("ebtables -A vlan_forward -i ra3 -o ra2 -j DROP"),
      ap("ebtables -I vlan_forward -i eth0.30 -o ra3 -j ACCEPT"),
      ap("ebtables -I vlan_forward -i eth0.30.30 -o ra3 -j ACCEPT"),
      br("echo brctl delif br0 ra0" + undo),
      br("brctl addif br0 ra0"),
      br("echo brctl delif br1 ra1" + undo),
      br("brctl addif br1 ra1"),
      wds("echo brctl delif br0 wds0" + undo),
      wds("brctl addif br0 wds0"),
      wds("echo brctl delif br0 wds1" + undo),
      wds("brctl addif br0 wds1"),
      wds("echo brctl delif br0 wds2" + undo),
      wds("brctl addif br0 wds2"),
      wds("echo brctl delif br0 wds3" + undo),
      wds("brctl addif br0 wds3"),
  };
  EXPECT_THAT(of_functions(trace(), {"vlan_start_ap", "add_ap_br", "add_wds_br"}), ElementsAreArray(want));
  EXPECT_TRUE(in_bridge("br0", "ra0"));
  EXPECT_TRUE(in_bridge("br1", "ra1"));
  EXPECT_FALSE(in_bridge("br1", "ra2"));
  EXPECT_FALSE(link_exists("br5"));
  for (const char* w : {"wds0", "wds1", "wds2", "wds3"}) EXPECT_TRUE(in_bridge("br0", w)) << w;
  EXPECT_EQ(text_at(0x80930050), "br0");
  EXPECT_EQ(text_at(0x80930051), "br1");
  EXPECT_EQ(text_at(0x80930052), "br1");
  EXPECT_EQ(text_at(0x80930053), "<unset>");  // no bridge of that name exists
  EXPECT_EQ(uint_at(0x932100), 1);            // AP 0 took group 0's VLAN ID
  const std::string ap_undo =
      "brctl delif br0 ra0\nbrctl delif br1 ra1\nbrctl delif br0 wds0\nbrctl delif br0 wds1\n"
      "brctl delif br0 wds2\nbrctl delif br0 wds3\n";
  EXPECT_EQ(slurp("/tmp/ap_if_in_bridge.clr"), ap_undo);
  std::string fwd = ebtables_list("-L vlan_forward");
  EXPECT_THAT(fwd, HasSubstr("-i eth0.1 -o ra0 -j ACCEPT\n"));
  EXPECT_THAT(fwd, HasSubstr("-i ra1 -o ra0 -j DROP\n"));

  // A second restart leaves the same AP undo file and the APs where they were.
  run_vlan("-r");
  EXPECT_EQ(slurp("/tmp/ap_if_in_bridge.clr"), ap_undo);
  EXPECT_TRUE(in_bridge("br0", "ra0"));
  EXPECT_TRUE(in_bridge("br1", "ra1"));
  // A clear gives back every table and leaves no bridge.
  run_vlan("-c");
  EXPECT_EQ(sh("ebtables -L; ebtables -t broute -L; iptables -S; iptables -t mangle -S; brctl show"), before);
}

TEST(VlanAp, ExplicitApVlansGetNoDropRulesAndWdsCountsPeers) {
  ASSERT_TRUE(seed(kAps));
  // AP 1 names its own group (1): the explicit flag switches the DROP rules off for every AP. WDS mode 1
  // with two peers set (one of them all zero does not count): wds0 and wds1.
  ASSERT_TRUE(
      seed("0x00934541 u8 1\n0x00934551 u8 1\n0x00195000 u8 1\n"
           "0x00195800 raw 020000000010\n0x00195801 raw 000000000000\n0x00195802 raw 020000000012\n"));
  run_vlan("-r");
  Lines t = of_functions(trace(), {"vlan_start_ap", "add_wds_br"});
  for (const std::string& l : t) EXPECT_THAT(l, ::testing::Not(HasSubstr("DROP"))) << l;
  EXPECT_THAT(of_functions(trace(), {"add_wds_br"}),
              ElementsAreArray({A("add_wds_br", "echo brctl delif br0 wds0 >> /tmp/ap_if_in_bridge.clr"),
                                A("add_wds_br", "brctl addif br0 wds0"),
                                A("add_wds_br", "echo brctl delif br0 wds1 >> /tmp/ap_if_in_bridge.clr"),
                                A("add_wds_br", "brctl addif br0 wds1")}));
}

TEST(VlanAp, FullSetupLeavesApsOutOfBridges) {
  ASSERT_TRUE(seed(kAps));
  run_vlan("-b 0");
  EXPECT_TRUE(of_functions(trace(), {"add_ap_br", "add_wds_br"}).empty());
  EXPECT_FALSE(in_bridge("br0", "ra0"));
  EXPECT_EQ(text_at(0x80930050), "br0");
}

}  // namespace

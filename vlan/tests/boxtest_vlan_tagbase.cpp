// The tag-based VLAN mode in a box: switch entries per row, the subnet bridges shared by rows, AP
// members, the deny-internet marks in the broute table with their undo script, and a clear that gives
// back every table as it was.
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

const char* const kTag = kTagBasedThreeRows;

std::string listings() {
  return sh("ebtables -L; ebtables -t broute -L; iptables -S; iptables -t mangle -S");
}

TEST(VlanTagbase, RowsSubnetsMembersAndDenyMarks) {
  ASSERT_TRUE(seed(kTag));
  const std::string before = listings();
  run_vlan("-b 0");
  const Lines t = trace();
  auto T = [](const std::string& c) { return A("vlan_start_tagbase", c); };
  const std::string mark = " -j mark --mark-set 0x8 --mark-target CONTINUE";
  Lines want = {
      T("vconfig add eth0 1"),
      T("ifconfig eth0.1 hw ether 020000000001"),
      T("ifconfig eth0.1 up"),
      T("echo brctl delif br0 ra0 >> /tmp/ap_if_in_bridge.clr"),
      T("brctl addif br0 ra0"),
      T("ebtables -I vlan_forward -i eth0.1 -o ra0 -j ACCEPT"),
      T("ebtables -I vlan_forward -i ra0 -o eth0.1 -j ACCEPT"),
      T("brctl addif br0 eth0.1"),
      T("ebtables -A vlan_forward -i eth0.1 -o ! br0 -j DROP"),
      // row 1: its bridge is made by set_br (not listed here), then the AP, the deny marks and the address
      T("vconfig add eth0 100"),
      T("ifconfig eth0.100 hw ether 020000000001"),
      T("ifconfig eth0.100 up"),
      T("echo brctl delif br12 ra1 >> /tmp/ap_if_in_bridge.clr"),
      T("brctl addif br12 ra1"),
      T("ebtables -I vlan_forward -i eth0.100 -o ra1 -j ACCEPT"),
      T("ebtables -I vlan_forward -i ra1 -o eth0.100 -j ACCEPT"),
      T("brctl addif br12 eth0.100"),
      T("ebtables -A vlan_forward -i eth0.100 -o ! br12 -j DROP"),
      T("echo ebtables -t broute -D BROUTING -i ra1" + mark + " >> /tmp/tagDeny.clr"),
      T("ebtables -t broute -A BROUTING -i ra1" + mark),
      T("echo ebtables -t broute -D BROUTING -i eth0.100" + mark + " >> /tmp/tagDeny.clr"),
      T("ebtables -t broute -A BROUTING -i eth0.100" + mark),
      T("ifconfig br12 add 10.1.0.1 netmask 255.255.0.0"),
      // row 2 shares subnet 12's bridge
      T("vconfig add eth0 200"),
      T("ifconfig eth0.200 hw ether 020000000001"),
      T("ifconfig eth0.200 up"),
      T("brctl addif br12 eth0.200"),
      T("ebtables -A vlan_forward -i eth0.200 -o ! br12 -j DROP"),
      // the WANs drop what is marked
      T("echo iptables -D FORWARD -o usbnet0 -m mark --mark 0x8 -j DROP >> /tmp/tagDeny.clr"),
      T("iptables -I FORWARD -o usbnet0 -m mark --mark 0x8 -j DROP"),
  };
  EXPECT_THAT(of_functions(t, {"vlan_start_tagbase"}), ElementsAreArray(want));
  EXPECT_THAT(
      of_functions(t, {"vlan_read_tagbase_config", "vlan_init_tagbase"}),
      ElementsAreArray({
          A("vlan_read_tagbase_config", "ebtables -N vlan_forward"),
          A("vlan_read_tagbase_config", "ebtables -N vlan_output"),
          A("vlan_read_tagbase_config", "ebtables -A FORWARD  -j vlan_forward"),
          A("vlan_read_tagbase_config", "ebtables -A OUTPUT  -j vlan_output"),
          A("vlan_read_tagbase_config", "iptables -N block_br"),
          A("vlan_read_tagbase_config", "iptables -A FORWARD -j block_br"),
          A("vlan_read_tagbase_config", "iptables -N block_br_input"),
          A("vlan_read_tagbase_config", "iptables -A INPUT -j block_br_input"),
          A("vlan_read_tagbase_config", "iptables -A block_br -i br0 -o br12 -j DROP"),
          A("vlan_read_tagbase_config",
            "iptables -A block_br_input -s 192.168.8.1/255.255.255.0 -d 10.1.0.1/255.255.0.0 -j DROP"),
          A("vlan_read_tagbase_config",
            "iptables -A block_br_input -s 10.1.0.1/255.255.0.0 -d 192.168.8.1/255.255.255.0 -j DROP"),
          // first setup: neither bridge member nor interface is there yet
          A("vlan_init_tagbase", "brctl delif br0 eth0.1"),
          A("vlan_init_tagbase", "vconfig add eth0.1 1"),
          A("vlan_init_tagbase", "ifconfig  eth0.1.1 up"),
          A("vlan_init_tagbase", "brctl addif br0 eth0.1.1"),
      }));
  EXPECT_TRUE(in_bridge("br0", "eth0.1"));
  EXPECT_TRUE(in_bridge("br0", "ra0"));
  EXPECT_TRUE(in_bridge("br12", "eth0.100"));
  EXPECT_TRUE(in_bridge("br12", "eth0.200"));
  EXPECT_TRUE(in_bridge("br12", "ra1"));
  EXPECT_EQ(text_at(0x80937000), "eth0.1");
  EXPECT_EQ(text_at(0x80937001), "eth0.100");
  EXPECT_EQ(text_at(0x80937002), "eth0.200");
  EXPECT_EQ(text_at(0x80938000), "br0");
  EXPECT_EQ(text_at(0x80938001), "br12");
  EXPECT_EQ(text_at(0x80938002), "br12");
  EXPECT_EQ(text_at(0x80930051), "br12");
  // Switch entries: the default VLAN untagged-capable (0x40400001), the others with egress tagging
  // (0x60400001); port 1 is switch port 3 (bit 19), port 2 switch port 4 (bit 20).
  std::string state = slurp(routerbox::kSwitchStatePath);
  EXPECT_THAT(state, HasSubstr("vlan 1 0x40480001\n"));
  EXPECT_THAT(state, HasSubstr("vlan 100 0x60500001\n"));
  EXPECT_THAT(state, HasSubstr("vlan 200 0x60400001\n"));
  std::string broute = sh("ebtables -t broute -L");
  EXPECT_THAT(broute, HasSubstr("-i ra1" + mark + "\n-i eth0.100" + mark + "\n"));
  EXPECT_THAT(sh("iptables -S FORWARD"), HasSubstr("-A FORWARD -o usbnet0 -m mark --mark 0x8 -j DROP\n"));
  EXPECT_THAT(sh("ip -4 addr show br12"), HasSubstr("10.1.0.1/16"));

  // The deny undo script takes the marks and the WAN drop away; a clear gives back every table.
  EXPECT_EQ(slurp("/tmp/tagDeny.clr"), "ebtables -t broute -D BROUTING -i ra1" + mark +
                                           "\nebtables -t broute -D BROUTING -i eth0.100" + mark +
                                           "\niptables -D FORWARD -o usbnet0 -m mark --mark 0x8 -j DROP\n");
  run_vlan("-c");
  EXPECT_EQ(listings(), before);
  EXPECT_FALSE(link_exists("br12"));
  EXPECT_FALSE(link_exists("eth0.100"));
  EXPECT_FALSE(::access("/tmp/tagDeny.clr", F_OK) == 0);
}

TEST(VlanTagbase, MissingRowZeroTakesTheDefaultVlanWithEveryPortAndAp) {
  ASSERT_TRUE(
      seed("0x00932a00 uint 1\n0x00934420 uint 7\n0x00933001 uint 1\n0x00932401 uint 30\n"
           "0x00932501 uint 3\n"));
  run_vlan("-b 0");
  EXPECT_EQ(uint_at(0x932400), 7);
  EXPECT_EQ(uint_at(0x932500), 0xFF);
  EXPECT_EQ(uint_at(0x932600), 0xFF);
  EXPECT_EQ(uint_at(0x932700), 0xFF);
  // With the port-mask flag only bit 0 counts: row 0 gets port 1 alone, row 1 (ports 1 and 2) too.
  std::string state = slurp(routerbox::kSwitchStatePath);
  EXPECT_THAT(state, HasSubstr("vlan 7 0x40480001\n"));
  EXPECT_THAT(state, HasSubstr("vlan 30 0x60480001\n"));
}

}  // namespace

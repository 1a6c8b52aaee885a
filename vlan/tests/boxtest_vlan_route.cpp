// WAN bridges and routing groups in a box: a LAN port and APs bridged straight onto the main WAN ("brx"
// bridges, their store names and undo script), routing-group RETURN and ACCEPT rules, deny-internet
// marks and WAN drops, undo exactness and a second setup that leaves the same tables as one.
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

int count_lines_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (const std::string& l : lines_of(text)) n += l.find(what) != std::string::npos;
  return n;
}

std::string listings() {
  return sh(
      "ebtables -L; ebtables -t broute -L; iptables -S; iptables -t mangle -S; brctl show | cut -f1 | sort");
}

// The main WAN on port 2; LAN port 1 in group 1 (VLAN 50), bridged straight onto the main WAN without an
// inner VLAN. AP 0 likewise onto the main WAN (it shares the port's WAN bridge); AP 1 onto the main WAN
// with inner VLAN 7 (a bridge of its own).
const char* kWanBridge =
    "0x00010600 u8 99\n"
    "0x00934291 uint 1\n0x00934241 uint 1\n0x00934211 uint 50\n0x00934231 uint 1\n0x00934271 uint 99\n"
    "0x8000f341 raw 020000000001\n0x8000f371 raw 020000000002\n"
    "0x00190002 u8 2\n"
    "0x00190100 u8 1\n0x00932150 u8 1\n0x00932140 u8 99\n"
    "0x00190101 u8 1\n0x00932151 u8 1\n0x00932141 u8 99\n0x00932111 u8 7\n";

TEST(VlanWanBridge, LanPortAndApsOntoTheMainWan) {
  ASSERT_TRUE(seed(kWanBridge));
  const std::string before = listings();
  run_vlan("-r");
  const Lines t = trace();
  auto S_ = [](const char* fn, const std::string& c) { return S(fn, c); };
  EXPECT_THAT(of_functions(t, {"add_bridge_if", "set_ap_bridge"}),
              ElementsAreArray({
                  S_("add_bridge_if", "echo ifconfig brx0 down >> /tmp/bridge_if_brx.clr"),
                  S_("add_bridge_if", "echo brctl delbr brx0 >> /tmp/bridge_if_brx.clr"),
                  S_("add_bridge_if", "brctl addbr brx0"),
                  S_("add_bridge_if", "brctl addif brx0 eth0.2"),  // no inner VLAN: the WAN interface itself
                  S_("add_bridge_if", "ifconfig brx0 up"),
                  S_("add_bridge_if", "brctl addif brx0 eth0.50"),
                  S_("set_ap_bridge", "echo ifconfig brx1 down >> /tmp/bridge_if_brx.clr"),
                  S_("set_ap_bridge", "echo brctl delbr brx1 >> /tmp/bridge_if_brx.clr"),
                  S_("set_ap_bridge", "brctl addbr brx1"),
                  S_("set_ap_bridge", "brctl addif brx1 eth0.2.1.7"),
              }));
  // The port's VLAN is on the switch once, with the bridged port only; it is in no group bridge.
  EXPECT_THAT(of_functions(t, {"set_br"}), ElementsAreArray(Lines{
                                               S_("set_br", "brctl addbr br0"),
                                               S_("set_br", "brctl stp br0 off"),
                                               S_("set_br", "brctl sethello br0 0"),
                                               S_("set_br", "brctl setfd br0 0"),
                                               S_("set_br", "brctl setageing br0 60"),
                                               S_("set_br", "ifconfig br0 up"),
                                           }));  // the APs' group 0 bridge, without a LAN interface
  EXPECT_TRUE(in_bridge("brx0", "eth0.2"));
  EXPECT_TRUE(in_bridge("brx0", "eth0.50"));
  EXPECT_TRUE(in_bridge("brx0", "ra0"));
  EXPECT_TRUE(in_bridge("brx1", "ra1"));
  EXPECT_FALSE(link_exists("br1"));
  // The WAN's name keys now name the WAN bridge; the APs' bridge names too.
  EXPECT_EQ(text_at(0x8001000b), "brx0");
  EXPECT_EQ(text_at(0x8000f361), "brx0");
  EXPECT_EQ(text_at(0x8000f231), "brx0");
  EXPECT_EQ(text_at(0x80930050), "brx0");
  EXPECT_EQ(text_at(0x80930051), "brx1");
  EXPECT_EQ(slurp("/tmp/bridge_if_brx.clr"),
            "ifconfig brx0 down\nbrctl delbr brx0\nifconfig br0 down\nbrctl delbr br0\n"
            "ifconfig brx1 down\nbrctl delbr brx1\n");  // the APs' group bridge is recorded too
  Lines sw = switch_writes();
  // bridge_lan_ports puts VLAN 50 on switch port 4 (record 1's index) with the CPU port.
  EXPECT_THAT(sw, ::testing::Contains("w 0x0094 0x40500001"));

  // A second full setup leaves the same tables and undo file; a clear takes everything away.
  const std::string once = listings();
  run_vlan("-b 0");
  EXPECT_EQ(listings(), once);
  EXPECT_EQ(slurp("/tmp/bridge_if_brx.clr"),
            "ifconfig brx0 down\nbrctl delbr brx0\nifconfig br0 down\nbrctl delbr br0\n"
            "ifconfig brx1 down\nbrctl delbr brx1\n");  // the APs' group bridge is recorded too
  run_vlan("-c");
  EXPECT_FALSE(link_exists("brx0"));
  EXPECT_FALSE(link_exists("brx1"));
  EXPECT_EQ(listings(), before);
}

// Two LAN groups without an Ethernet WAN, routing groups over groups 0 and 1 (and 1 and 3), one routing
// rule with LAN port 0 and both APs, and deny-internet for AP 0, second-band AP 1 and LAN port 1.
const char* kRoute =
    "0x00934290 uint 1\n0x00934240 uint 1\n0x00934291 uint 1\n0x00934241 uint 2\n0x00934211 uint 20\n"
    "0x8000f341 raw 020000000001\n0x8000f342 raw 020000000003\n"
    "0x00190002 u8 2\n0x00190100 u8 1\n0x00190101 u8 1\n0x00932101 u8 20\n0x00932131 u8 1\n"
    "0x00932302 uint 12\n0x00932303 uint 4\n0x00932304 uint 0\n0x00932305 uint 10\n"
    "0x00932322 uint 1\n0x00932342 uint 3\n"
    "0x00932380 uint 1\n0x00932341 uint 1\n0x00932361 uint 2\n0x00932301 uint 1\n0x00932321 uint 2\n"
    "0x8001000b str \"eth9\"\n0x80010190 str \"ppp\"\n0x8001019f str \"wwan16\"\n";

TEST(VlanRoute, GroupsMembersAndDenyInternet) {
  ASSERT_TRUE(seed(kRoute));
  const std::string before = listings();
  run_vlan("-b 0");
  auto R = [](const std::string& c) { return S("set_vlan_route", c); };
  const std::string mark = " -j mark --mark-set 0x8 --mark-target CONTINUE";
  const std::string g = " >> /tmp/groupDeny.clr";
  Lines want = {
      R("echo iptables -D block_br -i br1 -o br0 -j RETURN" + g),
      R("iptables -I block_br -i br1 -o br0 -j RETURN"),
      R("echo iptables -D block_br -i br0 -o br1 -j RETURN" + g),
      R("iptables -I block_br -i br0 -o br1 -j RETURN"),
      // a single-bit mask adds nothing; after a zero mask the next one is still read
      R("echo iptables -D block_br -i br2 -o br0 -j RETURN" + g),
      R("iptables -I block_br -i br2 -o br0 -j RETURN"),
      R("echo iptables -D block_br -i br0 -o br2 -j RETURN" + g),
      R("iptables -I block_br -i br0 -o br2 -j RETURN"),
      R("echo ebtables -t broute -D BROUTING -i ra0" + mark + g),
      R("ebtables -t broute -A BROUTING -i ra0" + mark),
      R("echo ebtables -t broute -D BROUTING -i rai1" + mark + g),
      R("ebtables -t broute -A BROUTING -i rai1" + mark),
      R("echo \"ebtables -t broute -D BROUTING -i eth0.20" + mark + "\"" + g),
      R("ebtables -t broute -A BROUTING -i eth0.20" + mark),
      R("echo iptables -D FORWARD -o eth9 -m mark --mark 0x8 -j DROP" + g),
      R("iptables -I FORWARD -o eth9 -m mark --mark 0x8 -j DROP"),
      R("echo iptables -D FORWARD -o ppp -m mark --mark 0x8 -j DROP" + g),
      R("iptables -I FORWARD -o ppp -m mark --mark 0x8 -j DROP"),
      R("echo iptables -D FORWARD -o wwan16 -m mark --mark 0x8 -j DROP" + g),
      R("iptables -I FORWARD -o wwan16 -m mark --mark 0x8 -j DROP"),
      // LAN port 0 (VLAN 20 by its key) and both APs share routing rule 2
      R("ebtables -I vlan_forward -i eth0.20 -o ra0 -j ACCEPT"),
      R("ebtables -I vlan_forward -i eth0.20 -o ra1 -j ACCEPT"),
      R("ebtables -I vlan_forward -i ra0 -o eth0.20 -j ACCEPT"),
      R("ebtables -I vlan_forward -i ra0 -o ra1 -j ACCEPT"),
      R("ebtables -I vlan_forward -i ra1 -o eth0.20 -j ACCEPT"),
      R("ebtables -I vlan_forward -i ra1 -o ra0 -j ACCEPT"),
  };
  EXPECT_THAT(of_functions(trace(), {"set_vlan_route"}), ElementsAreArray(want));
  // Groups 0 and 1 share a routing group: add_rule gives them RETURN, not DROP.
  EXPECT_THAT(of_functions(trace(), {"add_rule"}), ::testing::Not(::testing::Contains(HasSubstr("-j DROP"))));
  std::string broute = sh("ebtables -t broute -L");
  EXPECT_THAT(broute, HasSubstr("-i ra0" + mark + "\n-i rai1" + mark + "\n-i eth0.20" + mark + "\n"));
  std::string fwd = sh("iptables -S FORWARD");
  for (const char* w : {"eth9", "ppp", "wwan16"})
    EXPECT_THAT(fwd, HasSubstr(std::string("-A FORWARD -o ") + w + " -m mark --mark 0x8 -j DROP")) << w;
  EXPECT_THAT(sh("iptables -S block_br"), HasSubstr("-A block_br -i br0 -o br1 -j RETURN\n"));
  EXPECT_THAT(ebtables_list("-L vlan_forward"), HasSubstr("-i ra1 -o ra0 -j ACCEPT\n"));

  // A second setup: the previous group rules are undone first, so nothing is there twice.
  const std::string once = listings();
  run_vlan("-b 0");
  EXPECT_EQ(listings(), once);
  // The group undo script alone removes every group rule and mark.
  sh("sh /tmp/groupDeny.clr");
  EXPECT_EQ(sh("ebtables -t broute -L"),
            "Bridge table: broute\n\nBridge chain: BROUTING, entries: 0, policy: ACCEPT\n");
  EXPECT_THAT(sh("iptables -S FORWARD"), ::testing::Not(HasSubstr("--mark 0x8")));
  EXPECT_THAT(sh("iptables -S block_br"), ::testing::Not(HasSubstr("RETURN")));
  // Set up once more and clear: every table as before the first setup.
  run_vlan("-b 0");
  run_vlan("-c");
  EXPECT_EQ(listings(), before);
}

// The deny-internet drop towards the main WAN goes on the interface its connection type uses: the PPP
// types on "ppp" (0x10) or "ppp0" (0x40, 0x60, 0x80), every other type on the WAN's own interface.
TEST(VlanRoute, DenyInternetDropFollowsTheMainWanType) {
  struct Row {
    unsigned type;
    const char* wan;
  };
  const Row rows[] = {{0x00, "eth9"}, {0x20, "eth9"}, {0x10, "ppp"}, {0x40, "ppp0"},
                      {0x60, "ppp0"}, {0x80, "ppp0"}, {0x30, "eth9"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    ASSERT_TRUE(seed("0x00932380 uint 1\n0x00932301 uint 1\n0x8001000b str \"eth9\"\n0x00010003 uint " +
                     std::to_string(row.type) + "\n"));
    clear_logs();
    run_vlan("-b 0");
    Lines drops;
    for (const std::string& l : of_functions(trace(), {"set_vlan_route"}))
      if (l.find("--mark 0x8 -j DROP") != std::string::npos) drops.push_back(l);
    const std::string rule = std::string("FORWARD -o ") + row.wan + " -m mark --mark 0x8 -j DROP";
    // The undo line is written before its rule.
    EXPECT_THAT(drops, ElementsAreArray(
                           {S("set_vlan_route", "echo iptables -D " + rule + " >> /tmp/groupDeny.clr"),
                            S("set_vlan_route", "iptables -I " + rule)}));
    // The earlier row's drop was undone by this setup: only this one is installed.
    const std::string fwd = sh("iptables -S FORWARD");
    EXPECT_THAT(fwd, HasSubstr("-A " + rule + "\n"));
    EXPECT_EQ(count_lines_with(fwd, "--mark 0x8 -j DROP"), 1);
  }
}

}  // namespace

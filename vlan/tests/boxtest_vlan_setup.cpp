// vlan's modes in a box with eth0 and the simulated MT7531: each test seeds a store, runs vlan, and
// compares the command trace (exact lines, in order), the store keys, the links and bridges that exist
// afterwards and the switch's register writes with what the program's rules give, worked out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "vlanbox.h"
#include "vlanexpect.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace vlantest;

routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true}; }

namespace {

// A two-port router: the main WAN on port 2, group 0 on port 1, with its MACs and LAN address.
const char* kOneWanOneLan =
    "0x00010600 u8 99\n"
    "0x00934290 uint 1\n"
    "0x00934240 uint 1\n"
    "0x00010004 ip 192.168.8.1\n"
    "0x00010005 ip 255.255.255.0\n"
    "0x8000f341 raw 020000000001\n"
    "0x8000f371 raw 020000000002\n";

TEST(VlanSetup, OneWanOneLan) {
  ASSERT_TRUE(seed(kOneWanOneLan));
  std::string out = run_vlan("-b 1");
  EXPECT_THAT(out, HasSubstr("vlan: v1.0.E\n"));
  EXPECT_THAT(out, HasSubstr("[D] Complete Cmd\nVlan Start Setting\n"));
  EXPECT_THAT(out, HasSubstr("wan map: 2 \nlan map: 1 0 \nwan port: 0 2\nlan port: 1 1\n"));

  Lines want = kAddRuleChains;
  want += {A("vlan_set_mutiwan", "vconfig add eth0 2")};  // WAN VID: default LAN VID 1 + 1
  want += port_if("eth0", 1, "020000000001");             // group 0's LAN VLAN 1
  want += group_bridge(0, "eth0.1", "020000000001");
  want += port_if("eth0", 2, "020000000002");  // the WAN interface (its vconfig add fails: made)
  want += policy();                            // no group with an uplink
  EXPECT_THAT(trace(), ElementsAreArray(want));

  EXPECT_EQ(text_at(0x8001000b), "eth0.2");
  EXPECT_EQ(text_at(0x8000f361), "eth0.2");
  EXPECT_EQ(text_at(0x8000f231), "eth0.2");
  EXPECT_EQ(text_at(0x8000f362), "");
  EXPECT_EQ(text_at(0x8000f331), "eth0.1");
  EXPECT_EQ(text_at(0x80937001), "eth0.1");  // VLAN 1 is record 1's LAN VID
  EXPECT_EQ(text_at(0x80937000), "<unset>");
  EXPECT_EQ(text_at(0x9300bf), "br0");
  EXPECT_EQ(text_at(0x8000f301), "br0");
  EXPECT_EQ(text_at(0x80938000), "br0");  // named after the setup: record 0 is the WAN
  EXPECT_EQ(uint_at(0x932001), 2);
  EXPECT_EQ(uint_at(0x932012), 1);
  EXPECT_EQ(uint_at(0x933042), 8);  // group 0 active

  EXPECT_TRUE(link_exists("eth0.2"));
  EXPECT_TRUE(in_bridge("br0", "eth0.1"));
  EXPECT_EQ(mac_of("eth0.1"), "02:00:00:00:00:01");
  EXPECT_EQ(mac_of("eth0.2"), "02:00:00:00:00:02");
  EXPECT_THAT(sh("ebtables -L vlan_forward"), HasSubstr("-i eth0.1 -o ! br0 -j DROP"));
  EXPECT_THAT(sh("ebtables -L FORWARD"), HasSubstr("-j vlan_forward"));
  std::string ipt = sh("iptables -S");
  EXPECT_THAT(ipt, HasSubstr("-A FORWARD -j block_br"));
  EXPECT_THAT(ipt, HasSubstr("-A INPUT -j block_br_input"));

  Lines sw = phy(3, false, true);
  sw += phy(4, false, false);
  sw += vlan_table_init();
  sw += {w(0x2310, 0x810000c0), w(0x2410, 0x810000c0)};  // records 0 and 1: switch ports 3 and 4
  // WAN: port 4 in VLAN 2, slot 0
  sw += {w(0x2414, 2), w(0x100, 0x002), w(0x90, 0x80001002), w(0x94, 0x40500001), w(0x90, 0x80001002)};
  // LAN: port 3 in VLAN 1, slot 1
  sw += {w(0x2314, 1), w(0x100, 0x1002), w(0x90, 0x80001001), w(0x94, 0x40480001), w(0x90, 0x80001001)};
  sw += kCpuPort;
  sw += phy(3, true, false);
  sw += phy(4, true, false);
  EXPECT_THAT(switch_writes(), ElementsAreArray(sw));
}

// Two LAN groups on a router without an Ethernet WAN; group 1's addresses need unpadded printing
// (192.168.9.1 padded to "192.168.09.01" is refused by iptables as a bad octal number).
const char* kTwoGroups =
    "0x00934290 uint 1\n"
    "0x00934240 uint 1\n"
    "0x00934291 uint 1\n"
    "0x00934241 uint 2\n"
    "0x00934211 uint 20\n"
    "0x00010004 ip 192.168.8.1\n"
    "0x00010005 ip 255.255.255.0\n"
    "0x009300d0 ip 192.168.9.1\n"
    "0x00930120 ip 0.0.0.0\n"
    "0x8000f341 raw 020000000001\n"
    "0x8000f342 raw 020000000003\n";

Lines two_groups_trace(bool earlier = false) {
  Lines want = kAddRuleChains;
  want += {S("add_rule", "iptables -A block_br -i br0 -o br1 -j DROP"),
           S("add_rule",
             "iptables -A block_br_input -s 192.168.8.1/255.255.255.0 -d 192.168.9.1/255.255.255.0 -j DROP"),
           S("add_rule",
             "iptables -A block_br_input -s 192.168.9.1/255.255.255.0 -d 192.168.8.1/255.255.255.0 -j DROP")};
  want += port_if("eth0", 1, "020000000001");
  want += group_bridge(0, "eth0.1", "020000000001");
  want += port_if("eth0", 20, "020000000003");
  want += group_bridge(1, "eth0.20", "020000000003");
  want += policy({}, {}, earlier);
  return want;
}

TEST(VlanSetup, TwoLanGroups) {
  ASSERT_TRUE(seed(kTwoGroups));
  std::string out = run_vlan("-b 0");
  EXPECT_THAT(out, HasSubstr("lan map: 1 2 \nlan port: 0 1\nlan port: 1 2\n"));
  EXPECT_THAT(trace(), ElementsAreArray(two_groups_trace()));

  EXPECT_EQ(ip_at(0x930120), "255.255.255.0");  // the missing netmask, stored back
  EXPECT_EQ(text_at(0x80937000), "eth0.1");
  EXPECT_EQ(text_at(0x80937001), "eth0.20");
  EXPECT_EQ(text_at(0x8000f331), "eth0.1");
  EXPECT_EQ(text_at(0x8000f332), "eth0.20");
  EXPECT_EQ(text_at(0x80938000), "br0");
  EXPECT_EQ(text_at(0x80938001), "br1");
  EXPECT_EQ(text_at(0x8000f302), "br1");
  EXPECT_EQ(uint_at(0x933042), 0xC);  // groups 0 and 1

  EXPECT_TRUE(in_bridge("br0", "eth0.1"));
  EXPECT_TRUE(in_bridge("br1", "eth0.20"));
  std::string ipt = sh("iptables -S");
  EXPECT_THAT(ipt, HasSubstr("-A block_br -i br0 -o br1 -j DROP"));
  EXPECT_THAT(ipt, HasSubstr("-A block_br_input -s 192.168.8.0/24 -d 192.168.9.0/24 -j DROP"));
  EXPECT_THAT(ipt, HasSubstr("-A block_br_input -s 192.168.9.0/24 -d 192.168.8.0/24 -j DROP"));

  Lines sw = phy(3, false, true);
  sw += phy(4, false, false);
  sw += vlan_table_init();
  sw += {w(0x2310, 0x810000c0), w(0x2410, 0x810000c0)};
  sw += {w(0x2314, 1), w(0x100, 0x001), w(0x90, 0x80001001), w(0x94, 0x40480001), w(0x90, 0x80001001)};
  sw += {w(0x2414, 20), w(0x100, 0x14001), w(0x90, 0x80001014), w(0x94, 0x40500001), w(0x90, 0x80001014)};
  sw += kCpuPort;
  sw += phy(3, true, false);
  sw += phy(4, true, false);
  EXPECT_THAT(switch_writes(), ElementsAreArray(sw));
}

TEST(VlanSetup, DoublyTaggedWan) {
  ASSERT_TRUE(seed(std::string(kOneWanOneLan) + "0x009320c1 uint 1\n0x00932001 uint 100\n"));
  run_vlan("-b 0");
  Lines want = kAddRuleChains;
  want += {A("vlan_set_mutiwan", "vconfig add eth0 100")};
  want += port_if("eth0", 1, "020000000001");
  want += group_bridge(0, "eth0.1", "020000000001");
  want += port_if("eth0", 100, "020000000002");
  want += port_if("eth0.100", 100, "020000000002");
  want += policy();
  EXPECT_THAT(trace(), ElementsAreArray(want));
  EXPECT_EQ(text_at(0x8001000b), "eth0.100.100");
  EXPECT_EQ(text_at(0x8000f231), "eth0.100.100");
  EXPECT_TRUE(link_exists("eth0.100"));
  EXPECT_TRUE(link_exists("eth0.100.100"));
  Lines sw = switch_writes();
  ASSERT_GE(sw.size(), 43u);
  // The WAN's switch VLAN is the outer VLAN ID 100 on port 4.
  EXPECT_THAT(Lines(sw.begin() + 37, sw.begin() + 42),
              ElementsAreArray({w(0x2414, 100), w(0x100, 100), w(0x90, 0x80001064), w(0x94, 0x40500001),
                                w(0x90, 0x80001064)}));
}

TEST(VlanSetup, MultiWanRecords) {
  // A bridge-type main WAN whose VID clashes with the LAN VID, a virtual WAN, local WAN on, and two
  // further WANs bridged into br1 and br2, one of them with a name that is no interface name.
  ASSERT_TRUE(seed(std::string(kOneWanOneLan) + "0x00932001 uint 1\n"
                                                "0x00015020 uint 1\n"
                                                "0x00010083 uint 1\n"
                                                "0x00010003 uint 2\n"
                                                "0x00932a30 uint 3\n"
                                                "0x00010122 uint 2\n"
                                                "0x80010192 str \"usbnet0\"\n"
                                                "0x00932a31 uint 4\n"
                                                "0x00010123 uint 2\n"
                                                "0x80010193 str \"eth1;reboot\"\n"));
  std::string out = run_vlan("-b 0");
  EXPECT_THAT(out, HasSubstr("virtualwan_num = 1\n"));
  EXPECT_THAT(out, HasSubstr("local_wan_enable = 1\n"));
  Lines want = kAddRuleChains;
  want += {A("vlan_set_mutiwan", "vconfig add eth0 2")};  // VID 1 is the LAN's: moved on to 2
  want += port_if("eth0", 1, "020000000001");
  want += group_bridge(0, "eth0.1", "020000000001");
  want += port_if("eth0", 2, "020000000002");
  want +=
      {A("vlan_set_multiwan_if", "brctl addif br0 eth0.2"),
       A("vlan_set_multiwan_if", "ebtables -I vlan_forward -i eth0.2 -j ACCEPT"),
       A("vlan_set_multiwan_if", "ebtables -I vlan_forward -o eth0.2 -j ACCEPT"),
       A("vlan_set_multiwan_if", "ebtables -I vlan_output -o eth0.2 -p ipv4 --ip-src 192.168.8.1 -j DROP"),
       A("vlan_config_multi_wan_lan", "brctl addif br1 usbnet0")};
  want += policy();
  EXPECT_THAT(trace(), ElementsAreArray(want));
  EXPECT_FALSE(::access("/tmp/x", F_OK) == 0);
  EXPECT_THAT(out, HasSubstr("interface name of WAN 4 is not an interface name"));
  EXPECT_EQ(uint_at(0x932001), 1);  // the record keeps its stored VID; the switch uses 2
  EXPECT_EQ(text_at(0x8001000b), "eth0.2");
  EXPECT_EQ(text_at(0x8000f363), "<unset>");  // local WAN on: the virtual record's name is left alone
  EXPECT_TRUE(in_bridge("br0", "eth0.2"));
  std::string fwd = ebtables_list("-L vlan_forward");
  EXPECT_THAT(fwd, HasSubstr("-o eth0.2 -j ACCEPT\n-i eth0.2 -j ACCEPT\n-i eth0.1 -o ! br0 -j DROP"));
  EXPECT_THAT(sh("ebtables -L vlan_output"), HasSubstr("-p IPv4 -o eth0.2 --ip-src 192.168.8.1 -j DROP"));
}

// LAN VLAN IDs run up to 4094: group 1 on 4094 gets its VLAN interface in its bridge; 4095, the reserved
// ID, gets no interface at all.
TEST(VlanSetup, LanVlanIdsRunTo4094) {
  struct Row {
    int vid;
    bool configured;
  };
  for (const Row& row : {Row{4094, true}, Row{4095, false}}) {
    SCOPED_TRACE(row.vid);
    std::string store = kTwoGroups;
    const std::string vid_line = "0x00934211 uint 20\n";
    ASSERT_NE(store.find(vid_line), std::string::npos);
    store.replace(store.find(vid_line), vid_line.size(), "0x00934211 uint " + std::to_string(row.vid) + "\n");
    ASSERT_TRUE(seed(store));
    clear_logs();
    run_vlan("-b 0");
    const std::string ifname = "eth0." + std::to_string(row.vid);
    const Lines t = trace();
    EXPECT_EQ(std::count(t.begin(), t.end(),
                         S("set_port_interface", "vconfig add eth0 " + std::to_string(row.vid))),
              row.configured ? 1 : 0);
    EXPECT_EQ(link_exists(ifname), row.configured);
    EXPECT_EQ(in_bridge("br1", ifname), row.configured);
    EXPECT_EQ(text_at(0x80937001) == ifname, row.configured);
    EXPECT_TRUE(in_bridge("br0", "eth0.1"));  // group 0 is set up either way
    run_vlan("-c");
  }
}

TEST(VlanModes, ClearTearsDownTwiceAndPowersUp) {
  ASSERT_TRUE(seed(kTwoGroups));
  std::string before_ipt = sh("iptables -S");
  std::string before_eb = sh("ebtables -L");
  run_vlan("-b 0");
  clear_logs();
  std::string out = run_vlan("-c");
  EXPECT_THAT(out, HasSubstr("Vlan Start Setting\n"));
  Lines want = clear_block({"br0", "br1"}, true, {"eth0.1", "eth0.20"}, true);
  want += clear_block({}, false, {});
  EXPECT_THAT(trace(), ElementsAreArray(want));
  EXPECT_FALSE(link_exists("eth0.1"));
  EXPECT_FALSE(link_exists("eth0.20"));
  EXPECT_EQ(
      sh("iptables -t mangle -S"),
      "-P PREROUTING ACCEPT\n-P INPUT ACCEPT\n-P FORWARD ACCEPT\n-P OUTPUT ACCEPT\n-P POSTROUTING ACCEPT\n");
  for (unsigned key : {0x8000f331u, 0x8000f332u, 0x8000f301u, 0x8000f302u, 0x80937000u, 0x80937001u,
                       0x80938000u, 0x80938001u})
    EXPECT_EQ(text_at(key), "") << std::hex << key;
  EXPECT_FALSE(link_exists("br0"));
  EXPECT_FALSE(link_exists("br1"));
  EXPECT_EQ(sh("iptables -S"), before_ipt);
  EXPECT_EQ(sh("ebtables -L"), before_eb);
  // Down, then up; the PHY trap is still on from the earlier run (the chip keeps its registers).
  Lines sw = phy(3, false, false);
  sw += phy(4, false, false);
  sw += phy(3, true, false);
  sw += phy(4, true, false);
  EXPECT_THAT(switch_writes(), ElementsAreArray(sw));
}

// A clear of one side: the WAN's own interface and its sub-interfaces are the WAN's, an interface whose
// name only begins with the WAN's (eth0.20 beside the WAN eth0.2) is not; -i lan takes the others.
TEST(VlanModes, ClearOfOneSideTakesOnlyItsOwnInterfaces) {
  struct Row {
    const char* choice;
    Lines removed;
    Lines kept;
  };
  const Row rows[] = {
      {"wan", {"eth0.2", "eth0.2.5"}, {"eth0.20"}},
      {"lan", {"eth0.20"}, {"eth0.2", "eth0.2.5"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.choice);
    ASSERT_TRUE(seed("0x8001000b str \"eth0.2\"\n"));
    int st = -1;
    sh("vconfig add eth0 2 && vconfig add eth0 20 && vconfig add eth0.2 5 && ifconfig eth0.2 up && "
       "ifconfig eth0.20 up && ifconfig eth0.2.5 up",
       &st);
    ASSERT_EQ(st, 0);
    clear_logs();
    run_vlan(std::string("-i ") + row.choice + " -c");
    Lines removed;
    for (const std::string& l : of_functions(trace(), {"clear_ether_vlan_interface"}))
      if (l.find("vconfig rem ") != std::string::npos)
        removed.push_back(l.substr(l.find("vconfig rem ") + 12));
    std::sort(removed.begin(), removed.end());
    EXPECT_THAT(removed, ElementsAreArray(row.removed));
    for (const std::string& i : row.removed) EXPECT_FALSE(link_exists(i)) << i;
    for (const std::string& i : row.kept) EXPECT_TRUE(link_exists(i)) << i;
    sh("for i in eth0.2.5 eth0.2 eth0.20; do vconfig rem $i; done >/dev/null 2>&1");
  }
}

TEST(VlanModes, RestartClearsRunsMacAddrAndSetsUpAgain) {
  ASSERT_TRUE(seed(kTwoGroups));
  run_vlan("-b 0");
  clear_logs();
  run_vlan("-r");
  Lines want = clear_block({"br0", "br1"}, true, {"eth0.1", "eth0.20"}, true);
  want += {M("vlan_main", "mac_addr")};
  want += two_groups_trace();  // the clear removed the policy script too
  EXPECT_THAT(trace(), ElementsAreArray(want));
  EXPECT_THAT(slurp(routerbox::kStubLogPath), HasSubstr("mac_addr\n"));
  EXPECT_TRUE(in_bridge("br0", "eth0.1"));
  EXPECT_TRUE(in_bridge("br1", "eth0.20"));
  // One set of rules, not two.
  std::string fwd = ebtables_list("-L vlan_forward");
  EXPECT_THAT(fwd, HasSubstr("entries: 2,"));
  EXPECT_EQ(sh("iptables -S block_br | grep -c -- '-A block_br '"), "1\n");
}

TEST(VlanModes, ResetWanStopsBeforeTheCpuPortAndBridgeNames) {
  ASSERT_TRUE(seed(kOneWanOneLan));
  run_vlan("-w");
  Lines want = {M("vlan_main", "mac_addr")};
  want += kAddRuleChains;
  want += {A("vlan_set_mutiwan", "vconfig add eth0 2")};
  want += port_if("eth0", 1, "020000000001");
  want += group_bridge(0, "eth0.1", "020000000001");
  want += port_if("eth0", 2, "020000000002");
  want += policy();
  EXPECT_THAT(trace(), ElementsAreArray(want));
  EXPECT_EQ(text_at(0x80938000), "<unset>");  // the group bridges are named only by a full setup
  Lines sw = switch_writes();
  for (const std::string& l : sw) EXPECT_THAT(l, Not(HasSubstr("0x2604"))) << "CPU port programmed";
  ASSERT_GE(sw.size(), 2u);
  EXPECT_THAT(Lines(sw.end() - 2, sw.end()),
              ElementsAreArray({phy(3, true, false)[0], phy(4, true, false)[0]}));
}

TEST(VlanModes, TimedRestartOfTheChosenPorts) {
  ASSERT_TRUE(seed(kOneWanOneLan));
  struct Row {
    const char* args;
    Lines phys;
    bool setup;
  } rows[] = {
      {"-i wan -s 1", {phy(4, false, true)[0], phy(4, false, true)[1], phy(4, true, false)[0]}, false},
      {"-i lan -s 1", {phy(3, false, false)[0], phy(3, true, false)[0]}, false},
      {"-i WAN -s 1",  // three characters, case-sensitive: all ports
       {phy(3, false, false)[0], phy(4, false, false)[0], phy(3, true, false)[0], phy(4, true, false)[0]},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    clear_logs();
    std::string out = run_vlan(row.args);
    EXPECT_THAT(out, Not(HasSubstr("Vlan Start Setting")));
    EXPECT_THAT(trace(), ElementsAreArray(Lines{}));
    EXPECT_THAT(switch_writes(), ElementsAreArray(row.phys));
  }
  // -s first: all ports restart (no choice yet), and the trailing -i carries on into the setup.
  clear_logs();
  std::string out = run_vlan("-s 1 -i wan");
  EXPECT_THAT(out, HasSubstr("Vlan Start Setting"));
  Lines sw = switch_writes();
  ASSERT_GE(sw.size(), 4u);
  EXPECT_THAT(Lines(sw.begin(), sw.begin() + 4),
              ElementsAreArray({phy(3, false, false)[0], phy(4, false, false)[0], phy(3, true, false)[0],
                                phy(4, true, false)[0]}));
  EXPECT_THAT(trace(), ::testing::Contains(A("vlan_set_mutiwan", "vconfig add eth0 2")));
}

TEST(VlanModes, LogLevelOptionAndOptionsThatStop) {
  ASSERT_TRUE(seed(kOneWanOneLan));
  struct Row {
    const char* args;
    bool setup;
    bool debug;
  } rows[] = {
      {"", false, false},      {"-b 3", true, true},   {"-b 6", true, false},     {"-b 1 -p", false, true},
      {"-p -b 2", true, true}, {"-e x", false, false}, {"-b 1 -e x", true, true}, {"-b 1 -q", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    clear_logs();
    std::string out = run_vlan(row.args);
    EXPECT_EQ(out.rfind("vlan: v1.0.E\n", 0), 0u) << out;
    EXPECT_EQ(out.find("Vlan Start Setting") != std::string::npos, row.setup) << out;
    EXPECT_EQ(out.find("[D] Complete Cmd\n") != std::string::npos, row.debug) << out;
    EXPECT_EQ(out.find("[D] Vlan Exit\n") != std::string::npos, row.debug && !row.setup) << out;
    EXPECT_EQ(trace().empty(), !row.setup);
  }
  clear_logs();
  EXPECT_EQ(run_vlan(""), "vlan: v1.0.E\n");
}

TEST(VlanModes, HelpListsEveryOption) {
  const std::string help =
      "-a wan index\n-r restart\n-c clear\n-w reset wan\n-p print vlan info\n-u port enable\n"
      "-d port disable\n-f port mode\n-i choose interface\n-s restart\n-l on or off lan port\n"
      "-t dump port ctrl data\n-n init port from configure\n-x get force mode port status\n"
      "-y delete duplicate ebtables\n-v clear vlan\n-k lan 2 wan policy\n-b set log level\n-h help\n";
  // Among other options, -h (or its long form) is an option of the run: the start line, then the rows.
  EXPECT_EQ(run_vlan("-b 0 -h"), "vlan: v1.0.E\n" + help);
  EXPECT_EQ(run_vlan("-b 0 --help"), "vlan: v1.0.E\n" + help);
  // Alone, either is the whole help: what vlan is on the first line, the rows, the exit statuses and
  // --version; it opens nothing (the trace stays empty).
  for (const char* alone : {"-h", "--help"}) {
    const std::string out = run_vlan(alone);
    EXPECT_EQ(out.rfind("vlan: the router's VLAN configurator", 0), 0u) << out;
    EXPECT_NE(out.find("\n" + help), std::string::npos) << out;
    EXPECT_NE(out.find("Exit status: 0 after a run"), std::string::npos) << out;
    EXPECT_NE(out.find("3 refused"), std::string::npos) << out;
    EXPECT_NE(out.find("vlan --version prints the version"), std::string::npos) << out;
  }
  EXPECT_TRUE(trace().empty());
}

TEST(VlanModes, PortOptionsActAtOnce) {
  struct Row {
    const char* what;
    const char* seeds;
    const char* args;
    Lines phys;
    const char* says;
  } rows[] = {
      {"-u", "", "-u", {phy(3, true, true)[0], phy(3, true, true)[1], phy(4, true, false)[0]}, ""},
      {"-d", "", "-d", {phy(3, false, false)[0], phy(4, false, false)[0]}, ""},
      {"-f, port setup off", "0x00000300 int 0\n", "-f", {phy(6, true, false)[0]}, "Port setup disable\n"},
      {"-f, port 1 forced down, port 2 left alone",
       "0x00000300 int 1\n0x00000230 int 1\n0x00000270 int 0\n0x00000231 int 1\n0x00000271 int 2\n",
       "-f",
       {phy(3, false, false)[0]},
       ""},
      {"-f, flags off",
       "0x00000300 int 1\n0x00000230 int 0\n0x00000231 int 0\n",
       "-f",
       {phy(3, true, false)[0], phy(4, true, false)[0]},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (*row.seeds) {
      ASSERT_TRUE(seed(row.seeds));
    }
    clear_logs();
    std::string out = run_vlan(row.args);
    EXPECT_THAT(out, HasSubstr(row.says));
    EXPECT_THAT(out, Not(HasSubstr("Vlan Start Setting")));
    EXPECT_THAT(switch_writes(), ElementsAreArray(row.phys));
  }
}

TEST(VlanModes, ClearSkipsABridgeNameThatIsNone) {
  ASSERT_TRUE(seed("0x80938000 str \"b;touch /tmp/x\"\n0x80938001 str \"br5\"\n"));
  run_vlan("-c");
  Lines t = trace();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t[0], M("clear_all", "ifconfig br5 down"));
  EXPECT_EQ(t[1], M("clear_all", "brctl delbr br5"));
  EXPECT_FALSE(::access("/tmp/x", F_OK) == 0);
  EXPECT_EQ(text_at(0x80938000), "");
}

}  // namespace

namespace {

TEST(VlanSetup, BridgeNumberOutsideTheTablesSkipsTheGroup) {
  // Group 0 asks for bridge 70: no table has an entry 70, so its bridge is neither made nor published.
  ASSERT_TRUE(seed(std::string(kOneWanOneLan) + "0x00934400 uint 1\n0x00934410 uint 70\n"));
  std::string out = run_vlan("-b 0");
  EXPECT_THAT(out, HasSubstr("[W] LAN group bridge number 70 is outside 0..63: group skipped"));
  EXPECT_THAT(out, HasSubstr("Vlan Start Setting"));
  for (const std::string& l : trace()) EXPECT_THAT(l, Not(HasSubstr("brctl"))) << l;
  EXPECT_EQ(text_at(0x8000f331), "0");
  EXPECT_EQ(uint_at(0x932062), 70);
  EXPECT_FALSE(link_exists("br70"));
  // The WAN is still made, and the ports come up again.
  EXPECT_TRUE(link_exists("eth0.2"));
  Lines sw = switch_writes();
  ASSERT_GE(sw.size(), 2u);
  EXPECT_EQ(sw.back(), phy(4, true, false)[0]);
}

}  // namespace

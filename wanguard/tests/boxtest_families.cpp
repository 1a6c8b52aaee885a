// The rule families run for real in the box: each test seeds the store, runs wanguard, and checks the
// exact command lines it ran (written from the router's rule texts), the rules the box's own
// iptables/ip6tables hold afterwards, and that the undo files it wrote take exactly those rules away.
#include "guard_fixture.h"

namespace {

using namespace wgtest;

// Adds nothing to the fixture and only gives these tests a suite name. Their common course is to
// seed st, run wanguard, compare the commands and tables, and finish with undo_restores(). That
// call comes last because it takes away the rules the earlier checks look at.
class GuardFamilies : public GuardTest {};

// Mangle drops: the WAN list with a disabled, an exempt, an unnamed WAN and one without an address;
// VLAN subnets; the DHCP accept; FTP drops (which do not consult the exemption).
TEST_F(GuardFamilies, MangleDropsFollowTheWanListAndFtpSkipsWansWithoutAddress) {
  lan_and_main_wan();
  st.ip(0x10005, "0.0.0.0");  // no LAN netmask: the LAN subnet takes /255.255.255.0
  st.i(0x10100, 0);           // WAN 0 disabled
  st.s(0x80010190, "eth1");
  st.ip(0x80010110, "10.0.1.2");
  st.i(0x10101, 1);  // WAN 1 enabled, type 64 with its mode flag set: exempt
  st.s(0x80010191, "eth2");
  st.ip(0x80010111, "10.0.2.2");
  st.i(0x10121, 64);
  st.i(0x40011, 1);
  st.i(0x10102, 1);  // WAN 2 enabled, no name
  st.ip(0x80010112, "10.0.3.2");
  st.i(0x10103, 1);  // WAN 3 enabled, named, address 0.0.0.0
  st.s(0x80010193, "eth4");
  st.ip(0x80010113, "0.0.0.0");
  st.i(0x930010, 1);  // VLAN 0
  st.ip(0x9300D0, "192.168.10.1");
  st.ip(0x930120, "255.255.0.0");
  st.i(0x930011, 1);  // VLAN 1 without an address: no drop
  st.ip(0x9300D1, "0.0.0.0");
  st.i(0x930012, 1);  // VLAN 2 without a netmask, and no LAN netmask either
  st.ip(0x9300D2, "192.168.30.1");
  st.ip(0x930122, "0.0.0.0");
  st.i(0x930013, 0);  // VLAN 3 not enabled
  st.ip(0x9300D3, "192.168.40.1");
  st.i(0x3610B, 1);  // the last of the DHCP switches
  st.ip(0x351E1, "192.168.1.1");
  st.i(0x1F0216, 1);
  st.i(0x1F0211, 21);

  guard();

  auto drops = [](Family& f, const std::string& ifc, int w) {
    for (const char* subnet :
         {"192.168.1.1/255.255.255.0", "192.168.10.1/255.255.0.0", "192.168.30.1/255.255.255.0"}) {
      const std::string rule = std::string("block_wan_pkts -i ") + ifc + " -d " + subnet + " -j DROP";
      f.rule("iptables -t mangle -A " + rule, "iptables -t mangle -D " + rule, wan_file(w));
    }
  };
  auto ftp = [](Family& f, const std::string& ifc, const std::string& addr, int w) {
    const std::string a =
        "block_ftp_from_wan -i " + ifc + " -p tcp -s any/0 -d " + addr + " --dport 21 -j DROP";
    const std::string b = "block_ftp_from_wan -i br+ -p tcp -s any/0 -d " + addr + " --dport 21 -j DROP";
    f.rule("iptables -t filter -A " + a, "iptables -t filter -D " + a, wan_file(w));
    f.rule("iptables -t filter -A " + b, "iptables -t filter -D " + b, wan_file(w));
  };
  Family mangle_rules, ftp_rules;
  drops(mangle_rules, "usbnet0", 99);
  drops(mangle_rules, "eth4", 3);
  mangle_rules.bare("iptables -t mangle -I block_wan_pkts -s 192.168.1.1/32 -p udp -m udp --dport 67 -j ACCEPT");
  ftp(ftp_rules, "usbnet0", "10.64.1.2", 99);
  ftp(ftp_rules, "eth2", "10.0.2.2", 1);
  EXPECT_EQ(commands(), cat(mangle(mangle_rules), ftp_family(ftp_rules)));

  auto saved_drops = [](const std::string& ifc) {
    return Lines{"-d 192.168.1.0/24 -i " + ifc + " -j DROP", "-d 192.168.0.0/16 -i " + ifc + " -j DROP",
                 "-d 192.168.30.0/24 -i " + ifc + " -j DROP"};
  };
  auto saved_ftp = [](const std::string& ifc, const std::string& addr) {
    return Lines{"-d " + addr + "/32 -i " + ifc + " -p tcp -m tcp --dport 21 -j DROP",
                 "-d " + addr + "/32 -i br+ -p tcp -m tcp --dport 21 -j DROP"};
  };
  EXPECT_EQ(tables(), with_baseline({{"mangle PREROUTING", {"-j block_wan_pkts"}},
                                     {"mangle block_wan_pkts",
                                      cat(Lines{"-s 192.168.1.1/32 -p udp -m udp --dport 67 -j ACCEPT"},
                                          saved_drops("usbnet0"), saved_drops("eth4"))},
                                     {"filter INPUT", {"-j block_ftp_from_wan"}},
                                     {"filter block_ftp_from_wan", cat(saved_ftp("usbnet0", "10.64.1.2"),
                                                                       saved_ftp("eth2", "10.0.2.2"))}}));
  EXPECT_FALSE(fs::exists(wan_file(0)));
  EXPECT_FALSE(fs::exists(wan_file(2)));
  undo_restores();
}

// With blkwan.clr left from the first run, a second run refreshes the mangle and FTP chains only, and
// its per-WAN file keeps one undo line per rule.
TEST_F(GuardFamilies, SecondRunRefreshesOnlyTheMangleAndFtpChains) {
  lan_and_main_wan();
  st.i(0x15000E, 0);  // service ports: gives blkwan.clr
  st.i(0x1F0216, 1);
  st.i(0x1F0211, 21);
  guard();
  ASSERT_TRUE(fs::exists(kBlkwan));
  const Tables first = tables();
  const std::string blkwan = read_file(kBlkwan);
  const std::string drop = "block_wan_pkts -i usbnet0 -d 192.168.1.1/255.255.255.0 -j DROP";
  const std::string ftp_wan = "block_ftp_from_wan -i usbnet0 -p tcp -s any/0 -d 10.64.1.2 --dport 21 -j DROP";
  const std::string ftp_lan = "block_ftp_from_wan -i br+ -p tcp -s any/0 -d 10.64.1.2 --dport 21 -j DROP";
  const Lines per_wan = {"iptables -t mangle -D " + drop, "iptables -t filter -D " + ftp_wan,
                         "iptables -t filter -D " + ftp_lan};
  EXPECT_EQ(read_lines(wan_file(99)), per_wan);

  clear_trace();
  guard();
  // The per-WAN file already holds the drops' lines: they are not written again.
  EXPECT_EQ(commands(),
            cat(Lines{"sh " + kPkts, "rm -f " + kPkts}, mangle(Family{}.bare("iptables -t mangle -A " + drop)),
                Lines{"sh " + kFtp, "rm -f " + kFtp},
                ftp_family(Family{}
                               .bare("iptables -t filter -A " + ftp_wan)
                               .bare("iptables -t filter -A " + ftp_lan))));
  // The same rules; the refreshed FTP chain's jump now follows the service chain's.
  Tables second = first;
  second["filter INPUT"] = {"-i lo -j ACCEPT", "-j block_protocol", "-j block_ftp_from_wan"};
  EXPECT_EQ(first.at("filter INPUT"),
            (Lines{"-i lo -j ACCEPT", "-j block_ftp_from_wan", "-j block_protocol"}));
  EXPECT_EQ(tables(), second);
  EXPECT_EQ(read_lines(wan_file(99)), per_wan);
  EXPECT_EQ(read_file(kBlkwan), blkwan);
  undo_restores();
}

// The WAN drops cover every one of the sixteen VLANs: the last one, VLAN 15, gets its drop and the undo
// line in the WAN's file like the LAN does.
TEST_F(GuardFamilies, LastVlanGetsItsWanDropAndUndoLine) {
  lan_and_main_wan();
  st.i(0x93001F, 1);  // VLAN 15 enabled, with its own subnet
  st.ip(0x9300DF, "192.168.115.1");
  st.ip(0x93012F, "255.255.255.0");
  guard();
  const std::string lan = "block_wan_pkts -i usbnet0 -d 192.168.1.1/255.255.255.0 -j DROP";
  const std::string vlan15 = "block_wan_pkts -i usbnet0 -d 192.168.115.1/255.255.255.0 -j DROP";
  // Each drop once, with its undo line (in whichever order the run writes a rule and its line).
  const Lines cmds = commands();
  for (const std::string& c :
       {"iptables -t mangle -A " + lan, echo("iptables -t mangle -D " + lan, wan_file(99)),
        "iptables -t mangle -A " + vlan15, echo("iptables -t mangle -D " + vlan15, wan_file(99))})
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), c), 1) << c;
  EXPECT_EQ(cmds.size(), mangle_start().size() + 4 + mangle_end().size());
  EXPECT_EQ(tables()["mangle block_wan_pkts"],
            (Lines{"-d 192.168.1.0/24 -i usbnet0 -j DROP", "-d 192.168.115.0/24 -i usbnet0 -j DROP"}));
  EXPECT_EQ(read_lines(wan_file(99)),
            (Lines{"iptables -t mangle -D " + lan, "iptables -t mangle -D " + vlan15}));
  undo_restores();
}

// Telnet with the remote switch on: two named WAN slots with a source list each get their accepts and
// a "! -i br+" drop of their own; a slot whose kind names nothing and one without a name get nothing.
TEST_F(GuardFamilies, TelnetRemoteAccessDropsOncePerSlot) {
  lan_and_main_wan();
  st.s(0x80010191, "eth2");  // WAN 1, slot kind 2
  st.i(0x150015, 0);
  st.i(0x150017, 0);  // port 0: 23
  st.i(0x150016, 1);
  st.i(0x15001D, 1);
  st.i(0x10600, 99);
  st.i(0x10601, 2);
  st.i(0x10602, 50);  // names nothing
  st.i(0x10603, 3);   // WAN 2 has no name
  st.i(0x153300, 1);
  st.i(0x153500, 1);
  st.s(0x153400, "1.2.3.4");
  st.i(0x153501, 0);
  st.s(0x153401, "5.6.7.8");
  st.i(0x153505, 1);
  st.s(0x153405, "9.9.9.9");
  guard();

  auto slot = [](Family& f, const std::string& ifc) {
    for (const char* src : {"1.2.3.4", "9.9.9.9"}) {
      const std::string r = "block_telnet -i " + ifc + " -s " + src + " -p tcp --dport 23 -j ACCEPT";
      f.rule("iptables -I " + r, "iptables -D " + r);
    }
    f.rule("iptables -A block_telnet ! -i br+ -p tcp --dport 23 -j DROP",
           "iptables -D block_telnet ! -i br+ -p tcp --dport 23 -j DROP");
  };
  const std::string drop = "block_wan_pkts -i usbnet0 -d 192.168.1.1/255.255.255.0 -j DROP";
  Family telnet;
  telnet.rule("iptables -A block_telnet -i br+ -p tcp --dport 23 -j DROP",
              "iptables -D block_telnet -i br+ -p tcp --dport 23 -j DROP");
  slot(telnet, "usbnet0");
  slot(telnet, "eth2");
  EXPECT_EQ(commands(), cat(mangle(Family{}.rule("iptables -t mangle -A " + drop, "iptables -t mangle -D " + drop,
                                                 wan_file(99))),
                            chain_family("block_telnet", telnet)));
  const std::string acc = " -p tcp -m tcp --dport 23 -j ACCEPT";
  EXPECT_EQ(
      tables(),
      with_baseline(
          {{"mangle PREROUTING", {"-j block_wan_pkts"}},
           {"mangle block_wan_pkts", {"-d 192.168.1.0/24 -i usbnet0 -j DROP"}},
           {"filter INPUT", {"-j block_telnet"}},
           {"filter block_telnet",
            {"-s 9.9.9.9/32 -i eth2" + acc, "-s 1.2.3.4/32 -i eth2" + acc, "-s 9.9.9.9/32 -i usbnet0" + acc,
             "-s 1.2.3.4/32 -i usbnet0" + acc, "-i br+ -p tcp -m tcp --dport 23 -j DROP",
             "! -i br+ -p tcp -m tcp --dport 23 -j DROP", "! -i br+ -p tcp -m tcp --dport 23 -j DROP"}}}));
  undo_restores();
}

// A telnet slot with its block switch on gets a drop on that WAN interface only; SSH shares the slot
// kinds and takes a source range.
TEST_F(GuardFamilies, TelnetSlotBlockAndSshSourceRange) {
  st.s(0x8001000B, "usbnet0");
  st.s(0x80010190, "eth1");  // WAN 0 = slot kind 1
  st.i(0x150015, 0);
  st.i(0x150017, 2323);
  st.i(0x150016, 1);
  st.i(0x10600, 99);
  st.i(0x10601, 1);
  st.i(0x153100, 1);  // slot 0 blocked
  st.i(0x153300, 0);  // no telnet source list: slot 1 gets nothing
  st.i(0x10078, 1);
  st.i(0x1007A, 1);
  st.i(0x153600, 2);
  st.i(0x153800, 1);
  st.s(0x153700, "10.0.0.1-10.0.0.9");
  guard();

  auto ssh_slot = [](Family& f, const std::string& ifc) {
    const std::string r =
        "block_ssh -i " + ifc + " -m iprange --src-range 10.0.0.1-10.0.0.9 -p tcp --dport 22 -j ACCEPT";
    f.rule("iptables -I " + r, "iptables -D " + r);
    f.rule("iptables -A block_ssh ! -i br+ -p tcp --dport 22 -j DROP",
           "iptables -D block_ssh ! -i br+ -p tcp --dport 22 -j DROP");
  };
  Family ssh;
  ssh_slot(ssh, "usbnet0");
  ssh_slot(ssh, "eth1");
  EXPECT_EQ(commands(),
            cat(mangle(),
                chain_family("block_telnet",
                             Family{}.rule("iptables -A block_telnet -i usbnet0 -p tcp --dport 2323 -j DROP",
                                           "iptables -D block_telnet -i usbnet0 -p tcp --dport 2323 -j DROP")),
                chain_family("block_ssh", ssh)));
  const std::string range = " -p tcp -m iprange --src-range 10.0.0.1-10.0.0.9 -m tcp --dport 22 -j ACCEPT";
  EXPECT_EQ(
      tables(),
      with_baseline({{"mangle PREROUTING", {"-j block_wan_pkts"}},
                     {"mangle block_wan_pkts", {}},
                     {"filter INPUT", {"-j block_telnet", "-j block_ssh"}},
                     {"filter block_telnet", {"-i usbnet0 -p tcp -m tcp --dport 2323 -j DROP"}},
                     {"filter block_ssh",
                      {"-i eth1" + range, "-i usbnet0" + range, "! -i br+ -p tcp -m tcp --dport 22 -j DROP",
                       "! -i br+ -p tcp -m tcp --dport 22 -j DROP"}}}));
  undo_restores();
}

// An HTTP port outside 1..65535 gives port 80, for IPv4 and IPv6; HTTPS yields its port to the service
// that shares it.
TEST_F(GuardFamilies, HttpPortOutOfRangeIs80AndHttpsYieldsASharedPort) {
  st.i(0x20100, 0);
  st.i(0x20140, 70000);
  st.i(0x900000, 1);
  st.i(0x20150, 0);
  st.i(0x20190, 0);  // 443
  st.i(0x723010, 1);
  st.i(0x723030, 1);
  st.i(0x723040, 443);
  guard();

  // The IPv6 chain is part of the HTTP family: its lines and teardown among the family's lines, its
  // commands after the IPv4 rules.
  Family http;
  http.rule("iptables -A block_http ! -i br+ -p tcp --dport 80 -j DROP",
            "iptables -D block_http ! -i br+ -p tcp --dport 80 -j DROP");
  http.rule("iptables -I block_http -i lo -s 127.0.0.1 -p tcp --dport 80 -j ACCEPT",
            "iptables -D block_http -i lo -s 127.0.0.1 -p tcp --dport 80 -j ACCEPT");
  http.bare("ip6tables -N block_http").bare("ip6tables -A INPUT -j block_http");
  http.rule("ip6tables -A block_http ! -i br+ -p tcp --dport 80 -j DROP",
            "ip6tables -D block_http ! -i br+ -p tcp --dport 80 -j DROP");
  http.rule("ip6tables -I block_http -i lo -s ::1/128 -p tcp --dport 80 -j ACCEPT",
            "ip6tables -D block_http -i lo -s ::1/128 -p tcp --dport 80 -j ACCEPT");
  append(http.undo, {echo("ip6tables -D INPUT -j block_http", kBlkwan), echo("ip6tables -F block_http", kBlkwan),
                     echo("ip6tables -X block_http", kBlkwan)});
  EXPECT_EQ(commands(), cat(mangle(), chain_family("block_http", http)));
  EXPECT_EQ(tables(), with_baseline({{"mangle PREROUTING", {"-j block_wan_pkts"}},
                                     {"mangle block_wan_pkts", {}},
                                     {"filter INPUT", {"-j block_http"}},
                                     {"filter block_http",
                                      {"-s 127.0.0.1/32 -i lo -p tcp -m tcp --dport 80 -j ACCEPT",
                                       "! -i br+ -p tcp -m tcp --dport 80 -j DROP"}},
                                     {"ip6 filter INPUT", {"-j block_http"}},
                                     {"ip6 filter block_http",
                                      {"-s ::1/128 -i lo -p tcp -m tcp --dport 80 -j ACCEPT",
                                       "! -i br+ -p tcp -m tcp --dport 80 -j DROP"}}}));
  undo_restores();
}

// 65535 is the last port: HTTP and HTTPS keep it; 65536 is none and gives each its default port.
TEST_F(GuardFamilies, WebPortsUpTo65535AreKept) {
  struct Row {
    int http, https;
    const char *http_port, *https_port;
  };
  const Row rows[] = {{65535, 65536, "65535", "443"}, {65536, 65535, "80", "65535"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.http) + " / " + std::to_string(row.https));
    st.i(0x20100, 0);
    st.i(0x20140, row.http);
    st.i(0x20150, 0);
    st.i(0x20190, row.https);
    guard();
    for (const auto& [chain, port] :
         {std::pair{"block_http", row.http_port}, std::pair{"block_https", row.https_port}}) {
      const std::string p = port;
      const std::string c = chain;
      EXPECT_EQ(tables()["filter " + c],
                (Lines{"-s 127.0.0.1/32 -i lo -p tcp -m tcp --dport " + p + " -j ACCEPT",
                       "! -i br+ -p tcp -m tcp --dport " + p + " -j DROP"}))
          << c;
    }
    undo_restores();
    // The next row starts as the first did: no undo file stops its families.
    fs::remove_all(kNat);
    clear_trace();
  }
}

TEST_F(GuardFamilies, HttpsKeepsItsChainWhenTheSharedServiceUsesAnotherPort) {
  st.i(0x20150, 0);
  st.i(0x20190, -1);  // out of range: 443
  st.i(0x723010, 1);
  st.i(0x723030, 1);
  st.i(0x723040, 8443);
  guard();
  EXPECT_EQ(commands(),
            cat(mangle(), chain_family("block_https",
                                       Family{}
                                           .rule("iptables -A block_https ! -i br+ -p tcp --dport 443 -j DROP",
                                                 "iptables -D block_https ! -i br+ -p tcp --dport 443 -j DROP")
                                           .rule("iptables -I block_https -i lo -s 127.0.0.1 -p tcp --dport 443 "
                                                 "-j ACCEPT",
                                                 "iptables -D block_https -i lo -s 127.0.0.1 -p tcp --dport 443 "
                                                 "-j ACCEPT"))));
  EXPECT_EQ(tables()["filter block_https"],
            (Lines{"-s 127.0.0.1/32 -i lo -p tcp -m tcp --dport 443 -j ACCEPT",
                   "! -i br+ -p tcp -m tcp --dport 443 -j DROP"}));
  undo_restores();
}

TEST_F(GuardFamilies, ServicePortBlockingCoversDnsAndTheTcpRange) {
  st.i(0x15000E, 0);
  guard();
  Family rules;
  Lines saved;
  const std::pair<const char*, const char*> ports[] = {
      {"udp", "53"},   {"tcp", "1234"}, {"tcp", "7000"},  {"tcp", "8080"},
      {"tcp", "8200"}, {"tcp", "9000"}, {"tcp", "10000"}, {"tcp", "49151:49155"}};
  for (const auto& [proto, port] : ports) {
    const std::string r =
        std::string("block_protocol ! -i br+ -p ") + proto + " --dport " + port + " -j DROP";
    rules.rule("iptables -A " + r, "iptables -D " + r);
    saved.push_back(std::string("! -i br+ -p ") + proto + " -m " + proto + " --dport " + port + " -j DROP");
  }
  EXPECT_EQ(commands(), cat(mangle(), chain_family("block_protocol", rules)));
  // Each command is logged under the function of its rule family.
  Lines fns = {"flash_wanguard_chain", "flash_wanguard_chain", "flash_wanguard_chain", "create_wanguard_chain",
               "create_wanguard_chain"};
  append(fns, Lines(8, "block_iptables"));
  append(fns, Lines(3, "block_flash_chain"));
  append(fns, Lines(2, "block_create_chain"));
  append(fns, Lines(8, "block_iptables"));
  EXPECT_EQ(functions(), fns);
  EXPECT_EQ(tables(), with_baseline({{"mangle PREROUTING", {"-j block_wan_pkts"}},
                                     {"mangle block_wan_pkts", {}},
                                     {"filter INPUT", {"-j block_protocol"}},
                                     {"filter block_protocol", saved}}));
  undo_restores();
}

TEST_F(GuardFamilies, FtpRunsForTheModelEvenWithItsSwitchOff) {
  lan_and_main_wan();
  st.i(0x1F0216, 0);
  st.s(0x80004210, "PRD0MODEL001");
  st.i(0x1F0211, 2121);
  guard();
  const std::string drop = "block_wan_pkts -i usbnet0 -d 192.168.1.1/255.255.255.0 -j DROP";
  const std::string a = "block_ftp_from_wan -i usbnet0 -p tcp -s any/0 -d 10.64.1.2 --dport 2121 -j DROP";
  const std::string b = "block_ftp_from_wan -i br+ -p tcp -s any/0 -d 10.64.1.2 --dport 2121 -j DROP";
  EXPECT_EQ(commands(),
            cat(mangle(Family{}.rule("iptables -t mangle -A " + drop, "iptables -t mangle -D " + drop, wan_file(99))),
                ftp_family(Family{}
                               .rule("iptables -t filter -A " + a, "iptables -t filter -D " + a, wan_file(99))
                               .rule("iptables -t filter -A " + b, "iptables -t filter -D " + b, wan_file(99)))));
  EXPECT_EQ(tables()["filter block_ftp_from_wan"],
            (Lines{"-d 10.64.1.2/32 -i usbnet0 -p tcp -m tcp --dport 2121 -j DROP",
                   "-d 10.64.1.2/32 -i br+ -p tcp -m tcp --dport 2121 -j DROP"}));
  undo_restores();
}

// Both conditions fail here: the model differs from the one in the previous test, and the switch
// value 2 is nonzero but not 1, so a plain truth test on it would wrongly build the chain.
TEST_F(GuardFamilies, OtherModelsWithTheSwitchOffGetNoFtpChain) {
  lan_and_main_wan();
  st.s(0x80004210, "PRD0MODEL002");
  st.i(0x1F0216, 2);  // only 1 switches it on
  guard();
  // count() tells an absent chain from an empty one, which a lookup by index would not.
  EXPECT_EQ(tables().count("filter block_ftp_from_wan"), 0u);
  // Two commands create and hook the mangle chain, two are the drop and its undo line, and three
  // are the teardown lines: seven in all.
  EXPECT_EQ(commands().size(), 7u) << "mangle chain, one drop with its undo line, teardown lines";
  undo_restores();
}

// The LAN and VLAN isolation: the drops are written "! -i WAN" (the form the packet filter takes), so
// they are really installed; a VLAN without its own netmask takes the LAN's.
void isolation_settings(const Store& st) {
  // This switches isolation on for the LAN; VLAN v has its own switch at 0x930101 + v, so VLAN 3
  // uses 0x930104.
  st.i(0x930100, 1);
  st.s(0x9300C0, "br1");  // VLAN 0: no netmask, web port and isolation
  st.ip(0x9300D0, "192.168.10.1");
  st.ip(0x930120, "0.0.0.0");
  st.i(0x930010, 1);
  st.i(0x930110, 1);
  st.i(0x930101, 1);
  // VLAN 1 has a name, an address and its isolation switch, and lacks only the enable switch at
  // 0x930011. br2 must therefore appear in no rule.
  st.s(0x9300C1, "br2");  // VLAN 1 not enabled
  st.ip(0x9300D1, "192.168.20.1");
  st.i(0x930102, 1);
  st.i(0x930012, 1);      // VLAN 2 enabled without a name
  st.s(0x9300C3, "br3");  // VLAN 3: isolation only
  st.ip(0x9300D3, "192.168.40.1");
  st.ip(0x930123, "255.255.255.128");
  st.i(0x930013, 1);
  st.i(0x930104, 1);
}

Lines isolation_mangle() {
  Family drops;
  for (const char* subnet :
       {"192.168.1.1/255.255.255.0", "192.168.10.1/255.255.255.0", "192.168.40.1/255.255.255.128"}) {
    const std::string r = std::string("block_wan_pkts -i usbnet0 -d ") + subnet + " -j DROP";
    drops.rule("iptables -t mangle -A " + r, "iptables -t mangle -D " + r, wan_file(99));
  }
  return mangle(drops);
}

TEST_F(GuardFamilies, LanAndVlanIsolationIsInstalled) {
  lan_and_main_wan();
  isolation_settings(st);
  guard();
  auto fwd = [](Family& f, const std::string& ifc, const std::string& subnet) {
    const std::string acc = "FORWARD -i " + ifc + " -d " + subnet + " -j ACCEPT";
    const std::string drop = "FORWARD ! -i usbnet0 -d " + subnet + " -j DROP";
    f.rule("iptables -A " + acc, "iptables -D " + acc);
    f.rule("iptables -A " + drop, "iptables -D " + drop);
  };
  // block_subnet, then block_vlan with all its VLANs as one family.
  Family lan, vlans;
  fwd(lan, "br0", "192.168.1.1/255.255.255.0");
  vlans.rule("iptables -I INPUT -i br1 -p tcp --dport 80 -j ACCEPT",
             "iptables -D INPUT -i br1 -p tcp --dport 80 -j ACCEPT");
  fwd(vlans, "br1", "192.168.10.1/255.255.255.0");
  fwd(vlans, "br3", "192.168.40.1/255.255.255.128");
  EXPECT_EQ(commands(), cat(isolation_mangle(), lan.trace(), vlans.trace()));
  EXPECT_EQ(
      tables(),
      with_baseline({{"mangle PREROUTING", {"-j block_wan_pkts"}},
                     {"mangle block_wan_pkts",
                      {"-d 192.168.1.0/24 -i usbnet0 -j DROP", "-d 192.168.10.0/24 -i usbnet0 -j DROP",
                       "-d 192.168.40.0/25 -i usbnet0 -j DROP"}},
                     {"filter FORWARD",
                      {"-d 192.168.1.0/24 -i br0 -j ACCEPT", "-d 192.168.1.0/24 ! -i usbnet0 -j DROP",
                       "-d 192.168.10.0/24 -i br1 -j ACCEPT", "-d 192.168.10.0/24 ! -i usbnet0 -j DROP",
                       "-d 192.168.40.0/25 -i br3 -j ACCEPT", "-d 192.168.40.0/25 ! -i usbnet0 -j DROP"}}},
                    {{"filter INPUT", {"-i br1 -p tcp -m tcp --dport 80 -j ACCEPT"}}}));
  undo_restores();
}

TEST_F(GuardFamilies, Blkwanv6FileLeavesTheIsolationOut) {
  lan_and_main_wan();
  isolation_settings(st);
  // The file has to exist before the run, since its presence alone decides; it is left empty.
  ASSERT_EQ(sh("mkdir -p /tmp/nat && touch /tmp/nat/blkwanv6.clr"), 0);
  guard();
  // The web accept on INPUT is left out together with the FORWARD rules, so only the mangle part
  // remains.
  EXPECT_EQ(commands(), isolation_mangle());
  // Still empty: wanguard tests for this file but writes nothing to it.
  EXPECT_EQ(read_file("/tmp/nat/blkwanv6.clr"), "");
  // The test made this file itself, so it removes it before the undo check.
  fs::remove("/tmp/nat/blkwanv6.clr");
  undo_restores();
}

// Restricted HTTP is built as HTTPS is: the port dropped for every source, the chosen source accepted
// from the LAN side, each with its own delete line; HTTPS's drop-all; custom telnet access.
TEST_F(GuardFamilies, RestrictedWebAccessAndCustomTelnet) {
  st.s(0x8001000B, "usbnet0");
  st.s(0x80010190, "eth1");
  st.i(0x20100, 1);
  st.i(0x201A0, 99);
  st.s(0x20130, "192.168.1.100");
  st.i(0x20140, 0);
  st.i(0x150003, 8080);
  st.i(0x20120, 0);
  st.i(0x20150, 1);
  st.i(0x201B0, 1);
  st.i(0x20190, 8443);
  st.i(0x20170, 1);
  st.i(0x150019, 1);
  st.i(0x150017, 2323);
  st.i(0x15001B, 0);
  st.s(0x15001C, "192.168.1.5");
  guard();
  const std::string http_acc = "INPUT -s 192.168.1.100/32 -i br+ -p tcp --dport 8080 -j ACCEPT";
  const std::string http_drop = "INPUT -p tcp --dport 8080 -j DROP";
  const std::string tel_acc = "INPUT -s 192.168.1.5/32 -i br+ -p tcp --dport 2323 -j ACCEPT";
  const std::string tel_drop = "INPUT -p tcp --dport 2323 -j DROP";
  EXPECT_EQ(commands(),
            cat(mangle(),
                Lines{echo("iptables -D " + http_acc, kBlkwan), echo("iptables -D " + http_drop, kBlkwan),
                      "iptables -I " + http_drop, "iptables -I " + http_acc},
                with_undo("iptables -I INPUT ! -i br+ -p tcp --dport 8443 -j DROP",
                          "iptables -D INPUT ! -i br+ -p tcp --dport 8443 -j DROP"),
                Lines{echo("iptables -D " + tel_acc, kBlkwan), echo("iptables -D " + tel_drop, kBlkwan),
                      "iptables -A " + tel_acc, "iptables -A " + tel_drop}));
  EXPECT_EQ(tables()["filter INPUT"],
            (Lines{"! -i br+ -p tcp -m tcp --dport 8443 -j DROP",
                   "-s 192.168.1.100/32 -i br+ -p tcp -m tcp --dport 8080 -j ACCEPT",
                   "-p tcp -m tcp --dport 8080 -j DROP", "-i lo -j ACCEPT",
                   "-s 192.168.1.5/32 -i br+ -p tcp -m tcp --dport 2323 -j ACCEPT",
                   "-p tcp -m tcp --dport 2323 -j DROP"}));
  undo_restores();
}

TEST_F(GuardFamilies, CustomTelnetModeOneDropsTheWanSide) {
  st.i(0x150019, 1);
  st.i(0x150017, 2323);
  st.i(0x15001B, 1);
  guard();
  EXPECT_EQ(commands(), cat(mangle(), with_undo("iptables -A INPUT ! -i br+ -p tcp --dport 2323 -j DROP",
                                                 "iptables -D INPUT ! -i br+ -p tcp --dport 2323 -j DROP")));
  EXPECT_EQ(tables()["filter INPUT"],
            (Lines{"-i lo -j ACCEPT", "! -i br+ -p tcp -m tcp --dport 2323 -j DROP"}));
  undo_restores();
}

// Restricted modes without a usable WAN interface or source, and custom telnet without a port, install
// nothing.
TEST_F(GuardFamilies, FamiliesWithoutTheirSettingsInstallNothing) {
  st.i(0x201A0, 99);  // HTTP: the main WAN has no name
  st.s(0x20130, "192.168.1.100");
  st.i(0x20140, 80);
  st.s(0x80010194, "eth5");  // HTTPS: WAN 4 = kind 5, a one-character source
  st.i(0x201B0, 5);
  st.s(0x20180, "x");
  st.i(0x20190, 443);
  st.i(0x150019, 1);  // custom telnet, port 0
  st.i(0x150017, 0);
  st.i(0x930100, 1);  // LAN isolation without a main WAN name
  st.s(0x8000F201, "br0");
  guard();
  EXPECT_EQ(commands(), mangle());
  undo_restores();
}

// A port the packet filter would refuse leaves its rules out, with a line on standard error, instead of
// failing command by command.
TEST_F(GuardFamilies, PortsOutOfRangeLeaveTheirRulesOut) {
  lan_and_main_wan();
  st.i(0x150015, 0);  // telnet on, port 70000
  st.i(0x150017, 70000);
  st.i(0x1F0216, 1);  // FTP on, port 0
  st.i(0x1F0211, 0);
  const Result r = run_wanguard();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "wanguard: chk_block_ftp: FTP port \"0\" is not a port number; its rule is skipped\n"
            "wanguard: block_telnet: port \"70000\" is not a port number; its rule is skipped\n");
  const std::string drop = "block_wan_pkts -i usbnet0 -d 192.168.1.1/255.255.255.0 -j DROP";
  EXPECT_EQ(commands(),
            cat(mangle(Family{}.rule("iptables -t mangle -A " + drop, "iptables -t mangle -D " + drop, wan_file(99))),
                ftp_family()));
  undo_restores();
}

}  // namespace

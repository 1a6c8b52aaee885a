// End to end: a box with the router's interfaces as veth pairs, all eleven monitors on and viewed, real
// frames sent over the veths; the published documents must show the counters rising by what was sent,
// and every document must parse.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routerbox/box.h"
#include "testutil.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using usagemond_test::count_of;
using usagemond_test::slurp;
using usagemond_test::wait_until;
using usagemond_test::xml_well_formed;

namespace {

// The router's own interfaces (their other ends in the box's wire namespace), bond0's slaves file and
// the access-point agent stand-in with four access points whose counters keep moving.
routerbox::BoxOptions router_box() {
  routerbox::BoxOptions o;
  o.router_links = true;
  o.ap_agent = 4;
  return o;
}

// The newest value of element `tag` in a document; -1 when it has none.
long long newest(const std::string& doc, const std::string& tag) {
  size_t p = doc.rfind("<" + tag + ">");
  if (p == std::string::npos) return -1;
  return std::atoll(doc.c_str() + p + tag.size() + 2);
}

TEST(EndToEnd, AllMonitorsPublishWhatTheFramesCarried) {
  routerbox::Box box(router_box());
  std::string seed =
      // master switch, syslog, every monitor on
      "for k in 0x150780 0x150782 0x150783 0x150784 0x150785 0x150786 0x150787 0x150788 0x150789 0x15078A "
      "0x15078B 0x15078C; do kvstore set $k int 1; done\n"
      "kvstore set 0x150781 int 3\n"
      "kvstore set 0x10600 int 99 && kvstore set 0x8001000B str eth0\n"
      "kvstore set 0x10601 int 2 && kvstore set 0x80010191 str usbnet0\n"
      "kvstore set 0x8000F391 str ra0 && kvstore set 0x8000F392 str rai0\n"
      "kvstore set 0xB20070 int 1 && kvstore set 0xB200B0 str Uplinks\n"
      "kvstore set 0x801E5020 int 1 && kvstore set 0x801E5F00 int 71 && kvstore set 0x801E8860 int 95\n"
      "kvstore set 0x8000F360 int 4\n";
  routerbox::RunResult r = box.sh("set -e\n" + seed);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(box.sh("usagemond logs").status, 0);
  // The web page asks for live data of every monitor (the access point and bond: instance 0).
  auto view_all = [&] {
    box.sh(
        "for k in 0x80150430 0x80150431 0x80150432 0x80150433 0x80150434 0x80150435 0x80150436 0x80150437 "
        "0x80150438 0x80150439 0x8015043A; do kvstore set $k int 1; done");
  };
  view_all();
  auto doc = [&](const std::string& name) { return slurp(box.host_path("/tmp/dashboard/" + name)); };
  // Wait until every viewed monitor has published live samples (the CPU one needs its first measurement).
  const std::vector<std::string> live = {
      "cpu_usage_sec_0.xml",       "mem_usage_sec_0.xml",     "wan_traffic_sec_0.xml",
      "bond_traffic_sec_0.xml",    "lan_traffic_sec_0.xml",   "wifi_24g_traffic_sec_0.xml",
      "wifi_5g_traffic_sec_0.xml", "aptraffic_sec_0.xml",     "aptraffic_allap_sec.xml",
      "current_traffic_sec_0.xml", "sim_strquality_sec_0.xml"};
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& f : live)
          if (count_of(doc(f), "<time>") < 1 && f != "current_traffic_sec_0.xml") return false;
        return doc("current_traffic_sec_0.xml").find("device_0") != std::string::npos;
      },
      // The CPU monitor's first sample waits for two intervals of the box's mpstat, which a machine of
      // two busy cores (its share of them held by the box's CPU quota) can stretch well past 25 s.
      60s))
      << slurp(box.host_path(routerbox::kSyslogPath)).substr(0, 4000);

  // Frames out of the box end raise an interface's transmit counters, frames from the wire end its
  // receive counters.
  struct Probe {
    std::string file, tag;
    std::string ifname;
    bool from_wire;
    unsigned count, size;
    long long rise;
  } probes[] = {
      {"wan_traffic_sec_0.xml", "wan1_tx", "eth0", false, 20, 500, 10000},
      {"wan_traffic_sec_0.xml", "wan2_rx", "usbnet0", true, 10, 300, 3000},
      {"lan_traffic_sec_0.xml", "lan2_rx", "br1", true, 7, 1000, 7000},
      {"wifi_24g_traffic_sec_0.xml", "VAP3_24_Tx", "ra2", false, 5, 200, 1000},
      {"wifi_5g_traffic_sec_0.xml", "VAP8_50_Rx", "rai7", true, 4, 250, 1000},
      {"bond_traffic_sec_0.xml", "slave0_txrx", "usb0", false, 3, 100, 300},
  };
  std::vector<long long> before;
  for (const Probe& p : probes) before.push_back(newest(doc(p.file), p.tag));
  for (size_t i = 0; i < before.size(); ++i) ASSERT_GE(before[i], 0) << probes[i].tag;
  for (const Probe& p : probes) {
    std::string why;
    if (p.from_wire) {
      routerbox::RunResult w = box.sh("ip netns exec wire routerbox traffic " + p.ifname + " " +
                                      std::to_string(p.count) + " " + std::to_string(p.size));
      ASSERT_EQ(w.status, 0) << p.ifname << ": " << w.err;
    } else {
      ASSERT_TRUE(box.send_frames(p.ifname, p.count, p.size, &why)) << p.ifname << ": " << why;
    }
  }
  view_all();
  for (size_t i = 0; i < before.size(); ++i) {
    const Probe& p = probes[i];
    EXPECT_TRUE(wait_until([&] { return newest(doc(p.file), p.tag) == before[i] + p.rise; }, 6s))
        << p.tag << ": " << newest(doc(p.file), p.tag) << " after " << before[i];
  }
  // The overview shows the sender's counters and a rate once a second sample follows.
  std::string cur = doc("current_traffic_sec_0.xml");
  EXPECT_THAT(cur, HasSubstr(">eth0</item>"));
  EXPECT_THAT(cur, HasSubstr(">Cellular</item>"));
  EXPECT_THAT(cur, HasSubstr("  <port_eth4>0</port_eth4>\n  <port_3g1>"));
  EXPECT_THAT(doc("sim_strquality_sec_0.xml"), HasSubstr("<sim1_RSSI>-71</sim1_RSSI>"));
  for (int n = 0; n < 4; ++n)
    EXPECT_GE(newest(doc("aptraffic_allap_sec.xml"), "ap_" + std::to_string(n) + "_TxRx"), 0) << n;
  EXPECT_THAT(doc("aptraffic_allap_sec.xml"), Not(HasSubstr("ap_4_")));
  // The agent's counters move: access point 0's newest total exceeds its oldest.
  std::string ap0 = doc("aptraffic_sec_0.xml");
  size_t first = ap0.find("<VAP1_24_TxRx>");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(newest(ap0, "VAP1_24_TxRx") + newest(ap0, "VAP1_50_TxRx"),
            std::atoll(ap0.c_str() + first + 14) + std::atoll(ap0.c_str() + ap0.find("<VAP1_50_TxRx>") + 14))
      << ap0.substr(0, 600);
  EXPECT_THAT(doc("bond_traffic_sec_0.xml"), HasSubstr("<namemap_slave0>WAN-1(slave1)</namemap_slave0>"));
  EXPECT_THAT(doc("bond_traffic_sec_0.xml"), HasSubstr("<namemap_slave1>WAN-3(slave2)</namemap_slave1>"));

  // Every document in /tmp/dashboard parses, and each has its link in /usr/www.
  DIR* d = ::opendir(box.host_path("/tmp/dashboard").c_str());
  ASSERT_NE(d, nullptr);
  int docs = 0;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() < 4 || n.substr(n.size() - 4) != ".xml" || n.find("_tmp") != std::string::npos) continue;
    ++docs;
    std::string why;
    EXPECT_TRUE(xml_well_formed(box.host_path("/tmp/dashboard/" + n), &why)) << n << ": " << why;
    EXPECT_EQ(box.sh("test -L /usr/www/" + n).status, 0) << n;
  }
  ::closedir(d);
  // Three for each of the eight single-history monitors' resolutions but current_traffic's one, the
  // viewed bond and access point (one each).
  EXPECT_EQ(docs, 3 * 8 + 1 + 1 + 1);
  EXPECT_EQ(box.sh("kill $(cat /var/run/usagemond.pid)").status, 0);
  EXPECT_TRUE(wait_until([&] { return box.sh("pidof usagemond").status != 0; }, 8s));
}

}  // namespace

namespace {

// Started by the box's init itself (as a supervisor would start it): no fork, but the pid file and the
// stop signals all the same.
TEST(EndToEnd, StartedByInitItKeepsItsPidFileAndStopsOnSigterm) {
  routerbox::Box box;
  ASSERT_EQ(box.sh("kvstore set 0x150780 int 1 && kvstore set 0x150784 int 1").status, 0);
  int pid = 0;
  ASSERT_TRUE(box.start({"usagemond", "logs"}, "/var/log/usagemond.out", &pid));
  ASSERT_EQ(box.sh("grep -q '^PPid:[[:space:]]*1$' /proc/" + std::to_string(pid) + "/status").status, 0)
      << "the test needs a daemon whose parent is the box's init";
  ASSERT_TRUE(wait_until(
      [&] { return slurp(box.host_path("/var/run/usagemond.pid")) == std::to_string(pid) + "\n"; }, 5s))
      << slurp(box.host_path("/var/run/usagemond.pid"));
  ASSERT_TRUE(
      wait_until([&] { return box.sh("test -e /tmp/dashboard/mem_usage_sec_0.xml").status == 0; }, 10s));
  EXPECT_EQ(box.sh("kill -TERM " + std::to_string(pid)).status, 0);
  EXPECT_TRUE(wait_until([&] { return box.sh("test -d /proc/" + std::to_string(pid)).status != 0; }, 8s));
  EXPECT_THAT(slurp(box.host_path(routerbox::kSyslogPath)), HasSubstr("]: Daemon exiting"));
}

}  // namespace

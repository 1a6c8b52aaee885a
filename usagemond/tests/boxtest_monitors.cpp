// The monitors called directly inside a box: the box's real /proc/net/dev and ifconfig over veths named
// as on the router, its store, its /tmp/dashboard and /usr/www, and fixture files where the kernel has
// no bonding. Every document written is checked with a real XML parser.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "dashboard_frame.h"
#include "dashboard_history.h"
#include "dashboard_log.h"
#include "dashboard_monitors.h"
#include "dashboard_netdev.h"
#include "kvstore.h"
#include "routerbox/box.h"
#include "testutil.h"

using namespace usagemond;
using ::testing::HasSubstr;
using ::testing::Not;
using usagemond_test::count_of;
using usagemond_test::slurp;
using usagemond_test::spit;
using usagemond_test::xml_well_formed;

// Drives the monitors' operation tables in one process, with no daemon or scheduler: each test
// seeds the store and the interface counters, calls init, check, loop, export_ring and term
// itself, then reads back what they wrote. The options returned here give the box its interfaces,
// each a veth whose other end has the same name plus "-p", so traffic sent on the peer counts as
// received on the named end. Tests call refresh() after generating traffic and before the monitor
// calls that should see it. The Monitors fixture owns the store handle and the process-wide hooks,
// and parses the published documents when a test ends.
routerbox::BoxOptions routerbox::test_box_options() {
  BoxOptions o;
  // eth1.100 and br10 stand beside eth1 and br1 on purpose: the WAN and bridge tests give the
  // longer names different traffic, so a lookup that matches only the beginning of a name gives a
  // wrong total.
  for (const char* n : {"eth1.100", "eth0", "eth1", "br0", "br10", "br1", "usbnet0", "ra0", "ra1", "rai0",
                        "rai1", "apcli0", "bond0", "usb0"})
    o.veths.push_back({n, std::string(n) + "-p"});
  return o;
}

namespace {

std::mutex g_log_mutex;
// Lines stay for the life of the process, so a check sees everything logged so far and not only
// the output of the last call.
std::vector<std::string> g_log;
// Installed by SetUp as the log hook. The first argument is ignored, so tests can match only on
// the text of a line.
void capture(int, const char* line) {
  std::lock_guard<std::mutex> g(g_log_mutex);
  g_log.emplace_back(line);
}
// Builds a copy under the lock, so matchers work on text that a later capture() cannot change.
std::string log_text() {
  std::lock_guard<std::mutex> g(g_log_mutex);
  std::string s;
  for (auto& l : g_log) s += l + "\n";
  return s;
}

// A fatal assertion in a void helper returns from the helper only: the failure is recorded, but
// the calling test goes on. Commands are mostly chained with && so that a failing early step
// reaches the exit status checked here.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// access() follows symbolic links, so a path under /usr/www counts as present only when the link
// and its target both exist.
bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// Shared setup for the monitor tests. gtest builds a new fixture object for each test, but the
// hooks it installs belong to the process, which is why TearDown has to remove them.
class Monitors : public ::testing::Test {
 protected:
  // The directories are made before any monitor runs. A failed open ends SetUp before the hooks
  // are set, and gtest then skips the test body but still runs TearDown.
  void SetUp() override {
    sh("mkdir -p /tmp/dashboard /tmp/aptraffic");
    h_ = open_csman(nullptr, 0);
    ASSERT_GE(h_, 0);
    set_log_hook(capture);
    set_publish_hook(usagemond_test::xml_watch::on_publish);
  }
  // Removes the hooks first, then judges the documents twice: at the moment of publishing, through
  // the hook's record, and as the files stand at the end.
  void TearDown() override {
    set_log_hook(nullptr);
    set_publish_hook(nullptr);
    // Every document the test published parsed when it was published ...
    EXPECT_GT(usagemond_test::xml_watch::checked, 0);
    // An empty failures string proves something only together with the count above, because it is
    // also empty when no document was checked.
    EXPECT_EQ(usagemond_test::xml_watch::failures, "");
    // ... and every one left behind parses now.
    for (const char* dir : {"/tmp/dashboard"}) {
      DIR* d = ::opendir(dir);
      ASSERT_NE(d, nullptr);
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        // The length test has to come first: for "." and ".." the subtraction would wrap around
        // and substr() would throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".xml") continue;
        std::string why;
        EXPECT_TRUE(xml_well_formed(std::string(dir) + "/" + name, &why)) << name << ": " << why;
      }
      ::closedir(d);
    }
    close_csman(h_);
  }
  // Updates the interface data the monitors work from. A test that generates more traffic later
  // has to update it again before the next loop(), or the new bytes do not show.
  void refresh() {
    main_netdev_info();
    main_netdev_alive();
  }
  void set_int(unsigned k, int v) { ASSERT_EQ(write_csman_int(h_, k, v), 0); }
  void set_str(unsigned k, const char* v) { ASSERT_EQ(write_csman_str(h_, k, v), 0); }
  int get_int(unsigned k) {
    // Starts from a value no test expects, so a read that leaves it untouched cannot pass for a
    // stored 0.
    int v = -12345;
    read_csman_int(h_, k, &v);
    return v;
  }
  int h_ = -1;
};

// Takes one monitor through start, slave changes, stop and restart. Each step builds on the state
// the one before left, so the order of the blocks matters.
TEST_F(Monitors, BondStartsWithItsSlavesFileAndStopsWithItsKey) {
  // The kernel here has no bonding: the bond's sysfs directory is a fixture over the veth's.
  sh("mount -t tmpfs none /sys/devices/virtual/net/bond0 && mkdir -p /sys/class/net/bond0/bonding && "
     "printf '0:usb0 2:eth1\\n' > /sys/class/net/bond0/bonding/slaves");
  sh("routerbox traffic bond0 4 100 && routerbox traffic usb0 2 200");
  refresh();
  set_int(0xB20070, 0);
  // The name contains <, & and > so that the document shows whether stored text is escaped before
  // it is written.
  set_str(0xB200B0, "Bond <A&B>");
  const monitor_ops& ops = bond_traffic_ops;
  ASSERT_EQ(ops.init(h_), 1);
  EXPECT_FALSE(exists("/tmp/dashboard/bond_traffic_sec_0.xml"));
  set_int(0xB20070, 1);
  // Cleared so that the 40 read below can only have been written by this check().
  set_int(kDashboardLastMonitor, 0);
  ASSERT_EQ(ops.check(h_), 1);
  EXPECT_THAT(log_text(), HasSubstr("log[check_bond_traffic:"));
  EXPECT_THAT(log_text(), HasSubstr("]: dashboard-bond0 start"));
  // The same check found the slaves file: fresh history, no document until viewed, start code 40.
  EXPECT_FALSE(exists("/tmp/dashboard/bond_traffic_sec_0.xml"));
  EXPECT_EQ(get_int(kDashboardLastMonitor), 40);
  // The second argument is the view request. With 0 a sample is taken but no document is written;
  // the next call, with 1, publishes both samples.
  ASSERT_EQ(ops.loop(h_, 0), 1);
  EXPECT_FALSE(exists("/tmp/dashboard/bond_traffic_sec_0.xml"));
  ASSERT_EQ(ops.loop(h_, 1), 1);
  std::string doc = slurp("/tmp/dashboard/bond_traffic_sec_0.xml");
  // The WAN number is the prefix in the slaves file plus one, while the slave number is the
  // position in the list: "2:eth1" in second place becomes WAN-3(slave2).
  EXPECT_THAT(doc, HasSubstr("<datalist>\n    <namemap_bond>Bond &lt;A&amp;B&gt;</namemap_bond>\n"
                             "    <namemap_slave0>WAN-1(slave1)</namemap_slave0>\n"
                             "    <namemap_slave1>WAN-3(slave2)</namemap_slave1>\n"));
  // bond0 sent 4 x 100 bytes; slave usb0 2 x 200; eth1 nothing.
  EXPECT_THAT(doc, HasSubstr("    <bond0_txrx>400</bond0_txrx>\n    <slave0_txrx>400</slave0_txrx>\n"
                             "    <slave1_txrx>0</slave1_txrx>\n"));
  // Two times, although only one call was viewed: the sample of the unviewed call was kept in the
  // history.
  EXPECT_EQ(count_of(doc, "<time>"), 2);
  char target[256] = {};
  // readlink() does not terminate the string. The zeroed buffer and the size less one leave a null
  // byte after the target.
  ASSERT_GT(::readlink("/usr/www/bond_traffic_sec_0.xml", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/tmp/dashboard/bond_traffic_sec_0.xml");
  // A slave that leaves the bond leaves the document too.
  sh("printf '2:eth1\\n' > /sys/class/net/bond0/bonding/slaves");
  // check() has to run before loop() here, since it picks up the changed slaves file. The
  // remaining eth1 moves up to slave1 but stays WAN-3, because its prefix is still 2.
  ASSERT_EQ(ops.check(h_), 1);
  ASSERT_EQ(ops.loop(h_, 1), 1);
  doc = slurp("/tmp/dashboard/bond_traffic_sec_0.xml");
  EXPECT_THAT(doc, HasSubstr("    <namemap_slave0>WAN-3(slave1)</namemap_slave0>\n"));
  EXPECT_THAT(doc, Not(HasSubstr("namemap_slave1")));
  // A name that is no interface name ends the list.
  sh("printf '0:usb0 1:averyveryverylongname 2:eth1\\n' > /sys/class/net/bond0/bonding/slaves");
  // The second name has 21 characters, while Linux allows 15 in an interface name. The valid eth1
  // behind it is dropped as well, so only usb0 remains.
  ASSERT_EQ(ops.check(h_), 1);
  ASSERT_EQ(ops.loop(h_, 1), 1);
  doc = slurp("/tmp/dashboard/bond_traffic_sec_0.xml");
  EXPECT_THAT(doc, HasSubstr("<namemap_slave0>WAN-1(slave1)</namemap_slave0>"));
  EXPECT_THAT(doc, Not(HasSubstr("namemap_slave1")));
  // 99 in the last-monitor key is left alone.
  set_int(kDashboardLastMonitor, 99);
  set_int(0xB20070, 0);
  ASSERT_EQ(ops.check(h_), 1);
  EXPECT_THAT(log_text(), HasSubstr("]: dashboard-bond0 stop"));
  EXPECT_FALSE(exists("/tmp/dashboard/bond_traffic_sec_0.xml"));
  // Starting is the step that wrote 40 earlier, so the 99 has to survive a full stop and start and
  // not just an idle check().
  set_int(0xB20070, 1);
  ASSERT_EQ(ops.check(h_), 1);
  EXPECT_EQ(get_int(kDashboardLastMonitor), 99);
  ASSERT_EQ(ops.term(h_), 1);
  EXPECT_FALSE(exists("/usr/www/bond_traffic_sec_0.xml"));
}

TEST_F(Monitors, WanKindsNameTheirInterfacesExactly) {
  // The packets sent on eth0-p arrive at eth0, which gives eth0 a receive count of 2 x 150 = 300
  // and a send count of 0.
  sh("routerbox traffic eth1.100 5 100 && routerbox traffic eth1 3 100 && routerbox traffic eth0-p 2 150");
  refresh();
  set_int(0x10600, 7);  // kind 7: the name at 0x8001018F + 7
  set_str(0x80010196, "eth1");
  set_int(0x10601, 99);  // the main WAN
  set_str(0x8001000B, "eth0");
  // Kind 3 is in range and its name key is 0x8001018F + 3 = 0x80010192, so only the content of the
  // name can keep this slot out.
  set_int(0x10602, 3);
  set_str(0x80010192, "eth0;reboot");  // not an interface name: unused
  set_int(0x10603, 17);                // no such kind
  const monitor_ops& ops = wan_traffic_ops;
  ASSERT_EQ(ops.init(h_), 1);
  // The log numbers the slots from 0 and the document from 1, so WAN0 here is wan1 below.
  EXPECT_THAT(log_text(), HasSubstr("]: Add WAN0:(eth1)"));
  EXPECT_THAT(log_text(), HasSubstr("]: Add WAN1:(eth0)"));
  EXPECT_THAT(log_text(), Not(HasSubstr("Add WAN2")));
  // Unlike the bond monitor, this one writes a document at init, with an empty list because no
  // sample exists yet.
  EXPECT_EQ(slurp("/tmp/dashboard/wan_traffic_sec_0.xml"),
            "<?xml version=\"1.0\" ?>\n<datalist>\n</datalist>\n");
  ASSERT_EQ(ops.loop(h_, 1), 1);
  std::string doc = slurp("/tmp/dashboard/wan_traffic_sec_0.xml");
  // eth1 sent 300 bytes (not eth1.100's 500); eth0 received 300.
  EXPECT_THAT(
      doc,
      HasSubstr("    <wan1_tx>300</wan1_tx>\n    <wan1_rx>0</wan1_rx>\n    <wan1_txrx>300</wan1_txrx>\n"
                "    <wan2_tx>0</wan2_tx>\n    <wan2_rx>300</wan2_rx>\n    <wan2_txrx>300</wan2_txrx>\n"));
  EXPECT_THAT(doc, Not(HasSubstr("wan3")));
  EXPECT_THAT(doc, Not(HasSubstr("wan4")));
  // CSV of the second resolution needs two samples; with two, one line per named slot.
  EXPECT_EQ(ops.export_ring(h_, 0), 0);
  sh("routerbox traffic eth1 1 100");
  // Rereads the counters so that the second sample includes the 100 bytes just sent. The unviewed
  // loop() that follows is enough, as the export works from the history and not from the XML
  // document.
  main_netdev_info();
  ASSERT_EQ(ops.loop(h_, 0), 1);
  ASSERT_EQ(ops.export_ring(h_, 0), 1);
  // The eth1 row holds the 100 bytes sent since the first sample, not the 400 sent in total. The
  // idle eth0 still gets a row of zeros, while the two slots without an interface get none.
  EXPECT_EQ(slurp("/tmp/dashboard/wan_traffic_sec_0.csv"),
            "count,index,tx,rx,txrx\n1,1,100,0,100\n1,2,0,0,0\n");
  EXPECT_EQ(ops.export_ring(h_, 3), 0);
  ASSERT_EQ(ops.term(h_), 1);
  EXPECT_FALSE(exists("/tmp/dashboard/wan_traffic_sec_0.xml"));
  EXPECT_FALSE(exists("/usr/www/wan_traffic_sec_0.xml"));
  EXPECT_FALSE(exists("/tmp/dashboard/wan_traffic_sec_0.csv"));
}

// Kind 16 is the last WAN, its name at 0x8001018F + 16; kind 17 names none.
TEST_F(Monitors, WanKindSixteenIsTheLastWan) {
  sh("routerbox traffic usbnet0 2 100 && routerbox traffic eth1 3 100");
  refresh();
  set_int(0x10600, 16);
  set_str(0x8001019F, "usbnet0");
  set_int(0x10601, 17);
  // 0x800101A0 is 0x8001018F + 17, where a range check that is one too wide would look. It holds
  // the name of a live interface with traffic, so only the limit on the kind keeps WAN1 out.
  set_str(0x800101A0, "eth1");
  const monitor_ops& ops = wan_traffic_ops;
  ASSERT_EQ(ops.init(h_), 1);
  EXPECT_THAT(log_text(), HasSubstr("]: Add WAN0:(usbnet0)"));
  EXPECT_THAT(log_text(), Not(HasSubstr("Add WAN1")));
  ASSERT_EQ(ops.loop(h_, 1), 1);
  const std::string doc = slurp("/tmp/dashboard/wan_traffic_sec_0.xml");
  EXPECT_THAT(
      doc,
      HasSubstr("    <wan1_tx>200</wan1_tx>\n    <wan1_rx>0</wan1_rx>\n    <wan1_txrx>200</wan1_txrx>\n"));
  EXPECT_THAT(doc, Not(HasSubstr("wan2")));
  ASSERT_EQ(ops.term(h_), 1);
}

// Builds one access point record of 17 triplets, where value j of triplet t is base + 10 t + j.
// With base 1000 it begins "APMgnt_Info_Traffic_@1000,1001,1002@_@1010,1011,1012@". The encoded
// position lets a test tell which field a published number came from.
std::string ap_record_line(unsigned long long base) {
  std::string s = "APMgnt_Info_Traffic_@";
  for (int t = 0; t < 17; ++t) {
    // The extra separator before triplets 1 and 9 splits the record into one total, eight 2.4 GHz
    // entries and eight 5 GHz entries.
    if (t == 1 || t == 9) s += "_@";
    for (int j = 0; j < 3; ++j) s += std::to_string(base + t * 10 + j) + (j < 2 ? "," : "@");
  }
  return s + "\n";
}

TEST_F(Monitors, AccessPointsPublishOneAtATimeAndKeepTheAllApFiles) {
  for (int n = 0; n < 6; ++n)
    spit("/tmp/aptraffic/APTraffic_" + std::to_string(n), ap_record_line(1000 * (n + 1)));
  spit("/tmp/aptraffic/APTraffic_6", "APMgnt_Info_Traffic_@1,2,3@_@\n");  // short: counts as absent
  refresh();
  ASSERT_EQ(aptraffic_allap_ops.init(h_), 1);
  ASSERT_EQ(aptraffic_allap_ops.loop(h_, 1), 1);
  ASSERT_EQ(aptraffic_ops.init(h_), 1);
  // The view value picks the access point and counts from 1: 5 publishes access point 4, so among
  // the six files tested below only number 4 may exist.
  ASSERT_EQ(aptraffic_ops.loop(h_, 5), 1);
  EXPECT_THAT(log_text(), HasSubstr("warn[get_ap_traffic_info:"));
  // The match follows the log line letter for letter, spelling included. The 3 is the number of
  // values read from the short record of access point 6.
  EXPECT_THAT(log_text(), HasSubstr("sscanf rturn 3, should be 17*3"));
  for (int n = 0; n < 6; ++n)
    EXPECT_EQ(exists("/tmp/dashboard/aptraffic_sec_" + std::to_string(n) + ".xml"), n == 4) << n;
  std::string doc = slurp("/tmp/dashboard/aptraffic_sec_4.xml");
  // Access point 4's record: base 5000, triplet t's third value is 5000 + 10 t + 2.
  EXPECT_THAT(doc, HasSubstr("    <VAP1_24_TxRx>5012</VAP1_24_TxRx>\n"));
  EXPECT_THAT(doc,
              HasSubstr("    <VAP8_24_TxRx>5082</VAP8_24_TxRx>\n    <VAP1_50_TxRx>5092</VAP1_50_TxRx>\n"));
  std::string all = slurp("/tmp/dashboard/aptraffic_allap_sec.xml");
  EXPECT_THAT(all, HasSubstr("    <ap_0_TxRx>1002</ap_0_TxRx>\n"));
  EXPECT_THAT(all, HasSubstr("    <ap_5_TxRx>6002</ap_5_TxRx>\n"));
  EXPECT_THAT(all, Not(HasSubstr("ap_6_")));
  // Stopping the per-access-point monitor leaves the all-access-point documents and links.
  ASSERT_EQ(aptraffic_ops.term(h_), 1);
  EXPECT_FALSE(exists("/tmp/dashboard/aptraffic_sec_4.xml"));
  EXPECT_FALSE(exists("/usr/www/aptraffic_sec_4.xml"));
  // The files of both monitors begin with "aptraffic_", so a cleanup that went by that prefix
  // would remove these too.
  EXPECT_TRUE(exists("/tmp/dashboard/aptraffic_allap_sec.xml"));
  EXPECT_TRUE(exists("/usr/www/aptraffic_allap_sec.xml"));
  EXPECT_TRUE(exists("/usr/www/aptraffic_allap_min.xml"));
  ASSERT_EQ(aptraffic_allap_ops.term(h_), 1);
  EXPECT_FALSE(exists("/tmp/dashboard/aptraffic_allap_sec.xml"));
}

TEST_F(Monitors, CurrentTrafficListsLiveInterfacesWithTheirTypesAndPorts) {
  // Taken down so that the document can show that an interface which exists but is not up is left
  // out. The test brings it up again at the end.
  sh("ip link set br10 down");
  refresh();
  set_int(0x8000F360, 20);  // more ports than there are: 16
  // Each port gets its own value, 100 + j, so a shifted index shows: the sixteenth port must read
  // 115.
  for (int j = 0; j < 16; ++j) set_int(0x80010020 + j, 100 + j);
  set_int(0x801E0701 + 2, 7);
  set_int(0x1E4200 + 15, 9);
  set_int(0x10010, 1);
  set_int(0x10018, 2);
  set_int(0x803B0011, 3);
  const monitor_ops& ops = current_traffic_ops;
  ASSERT_EQ(ops.init(h_), 1);  // samples once at init
  std::string doc = slurp("/tmp/dashboard/current_traffic_sec_0.xml");
  EXPECT_THAT(doc, Not(HasSubstr(">lo<")));
  EXPECT_THAT(doc, Not(HasSubstr(">br10<")));
  // Finds the type listed for an interface. The name is matched between its tags, so "eth0" does
  // not hit "eth0-p", and the search for the type starts from there because the type item follows
  // the name.
  auto type_of = [&](const std::string& name) {
    size_t p = doc.find(">" + name + "</item>");
    if (p == std::string::npos) return std::string("missing");
    size_t t = doc.find("<item name=\"type_", p);
    size_t gt = doc.find('>', t), lt = doc.find('<', gt);
    return doc.substr(gt + 1, lt - gt - 1);
  };
  EXPECT_EQ(type_of("eth0"), "Ethernet");
  EXPECT_EQ(type_of("ra0"), "Wireless LAN");
  EXPECT_EQ(type_of("rai1"), "Wireless LAN");
  EXPECT_EQ(type_of("usbnet0"), "Cellular");
  EXPECT_EQ(type_of("apcli0"), "WiFi");
  EXPECT_THAT(doc, HasSubstr("  <port_eth16>115</port_eth16>\n  <port_3g1>0</port_3g1>\n"));
  EXPECT_THAT(doc, Not(HasSubstr("port_eth17")));
  EXPECT_THAT(doc, HasSubstr("  <port_3g3>7</port_3g3>\n"));
  EXPECT_THAT(doc, HasSubstr("  <port_use3g16>9</port_use3g16>\n  <port_wifi2g>1</port_wifi2g>\n"
                             "  <port_wifi5g>2</port_wifi5g>\n  <port_power>3</port_power>\n</datalist>\n"));
  // A negative port count is none.
  set_int(0x8000F360, -4);
  ASSERT_EQ(ops.loop(h_, 1), 1);
  ASSERT_EQ(ops.loop(h_, 1), 1);
  ASSERT_EQ(ops.loop(h_, 1), 1);  // every third viewed call samples
  EXPECT_THAT(slurp("/tmp/dashboard/current_traffic_sec_0.xml"), Not(HasSubstr("port_eth")));
  ASSERT_EQ(ops.term(h_), 1);
  EXPECT_FALSE(exists("/usr/www/current_traffic_sec_0.xml"));
  sh("ip link set br10 up");
}

// Time moves only when a test changes this value, which makes the divisor of a rate exact.
time_t g_now = 1766290000;
time_t fake_clock() { return g_now; }

// The value of item `what`_i for the device named `dev` in a current_traffic document; -1 when absent.
long long device_item(const std::string& doc, const std::string& dev, const std::string& what) {
  // Goes from the name to its index and then to the wanted item: for ra0 it steps back to the
  // nearest "device_ before the name, reads the number after those 8 characters, and looks up,
  // say, tx_ with that number.
  size_t p = doc.find(">" + dev + "</item>");
  if (p == std::string::npos) return -1;
  size_t q = doc.rfind("\"device_", p);
  std::string idx = doc.substr(q + 8, doc.find('"', q + 8) - q - 8);
  std::string tag = "<item name=\"" + what + "_" + idx + "\">";
  size_t v = doc.find(tag);
  return v == std::string::npos ? -1 : std::atoll(doc.c_str() + v + tag.size());
}

TEST_F(Monitors, CurrentRatesPairInterfacesByNameAndNeverGoHugeWhenACounterRestarts) {
  set_clock_source(fake_clock);
  // Every interface carries a different amount, so a rate against the wrong entry cannot come out right.
  sh("n=1; for i in $(ls /sys/class/net); do [ $i = lo ] || routerbox traffic $i $n 60; n=$((n + 1)); done");
  // Puts at least 5000 bytes on eth1 before the first record, so that its counter clearly steps
  // back when the interface is recreated below.
  sh("routerbox traffic eth1 50 100");
  refresh();
  ASSERT_EQ(current_traffic_ops.init(h_), 1);  // first record
  std::string first = slurp("/tmp/dashboard/current_traffic_sec_0.xml");
  long long ra0_before = device_item(first, "ra0", "tx");
  // Also rules out -1, which would mean ra0 is missing and would spoil the sum checked later.
  ASSERT_GT(ra0_before, 0);
  // An interface early in the table goes (every later one moves up a place), another is recreated
  // (its counters start again from 0), and ra0 sends 1000 bytes.
  sh("ip link del br0 && ip link del eth1 && ip link add eth1 type veth peer name eth1-p && "
     "ip link set eth1 up && ip link set eth1-p up && routerbox traffic ra0 10 100");
  refresh();
  g_now += 2;
  // Three viewed calls make one sample. The clock stands still between them, so the rates cover
  // exactly the 2 s since the record taken at init.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(current_traffic_ops.loop(h_, 1), 1);
  std::string doc = slurp("/tmp/dashboard/current_traffic_sec_0.xml");
  // Drops the fake clock once the last sample is taken, so that no later test runs on a clock that
  // stands still.
  set_clock_source(nullptr);
  EXPECT_EQ(device_item(doc, "br0", "tx"), -1);
  EXPECT_EQ(device_item(doc, "ra0", "tx"), ra0_before + 1000);
  EXPECT_EQ(device_item(doc, "ra0", "txrate"), 500);  // 1000 bytes over 2 s, against ra0's own entry
  // The other end of the pair receives what ra0 sends, so the same 1000 bytes over 2 s must appear
  // as its receive rate.
  EXPECT_EQ(device_item(doc, "ra0-p", "rxrate"), 500);
  EXPECT_EQ(device_item(doc, "eth1", "tx"), 0);
  EXPECT_EQ(device_item(doc, "eth1", "txrate"), 0);  // went backwards: 0, not a wrapped difference
  // These interfaces carried nothing between the two records. As their totals all differ,
  // comparing one with a neighbour's entry after the table shifted would generally show up as a
  // nonzero rate.
  for (const char* dev : {"eth0", "br1", "usbnet0", "rai0", "apcli0", "bond0"}) {
    EXPECT_EQ(device_item(doc, dev, "txrate"), 0) << dev;
    EXPECT_EQ(device_item(doc, dev, "rxrate"), 0) << dev;
  }
  current_traffic_ops.term(h_);
}

TEST_F(Monitors, BridgesAndWifiBandsFindTheirOwnInterfaces) {
  sh("routerbox traffic br1 2 100 && routerbox traffic br10 9 100 && routerbox traffic ra0 1 300 && "
     "routerbox traffic ra1 1 500 && routerbox traffic rai0 1 700");
  refresh();
  ASSERT_EQ(lan_traffic_ops.init(h_), 1);
  ASSERT_EQ(lan_traffic_ops.loop(h_, 1), 1);
  std::string lan = slurp("/tmp/dashboard/lan_traffic_sec_0.xml");
  // br0 and br1 are up (br2..br4 do not exist); br1 is br1, never br10.
  EXPECT_THAT(lan, HasSubstr("    <lan1_tx>0</lan1_tx>\n"));
  EXPECT_THAT(
      lan,
      HasSubstr("    <lan2_tx>200</lan2_tx>\n    <lan2_rx>0</lan2_rx>\n    <lan2_txrx>200</lan2_txrx>\n"));
  EXPECT_THAT(lan, Not(HasSubstr("lan3")));
  // Both bands reading "ra0" count the same interfaces.
  set_str(0x8000F391, "ra0");
  set_str(0x8000F392, "ra0");
  ASSERT_EQ(wifi_24g_traffic_ops.init(h_), 1);
  ASSERT_EQ(wifi_5g_traffic_ops.init(h_), 1);
  ASSERT_EQ(wifi_24g_traffic_ops.loop(h_, 1), 1);
  ASSERT_EQ(wifi_5g_traffic_ops.loop(h_, 1), 1);
  std::string w24 = slurp("/tmp/dashboard/wifi_24g_traffic_sec_0.xml");
  std::string w50 = slurp("/tmp/dashboard/wifi_5g_traffic_sec_0.xml");
  // The band total is the sum over the ra interfaces, ra0 with 300 and ra1 with 500, and leaves
  // out the 700 bytes of rai0. The first two VAP entries are ra0 and ra1, and a VAP without
  // traffic still appears as 0.
  EXPECT_THAT(w24, HasSubstr("    <wifi_24_txrx>800</wifi_24_txrx>\n    <VAP1_24_Tx>300</VAP1_24_Tx>\n"));
  EXPECT_THAT(w24, HasSubstr("    <VAP2_24_TxRx>500</VAP2_24_TxRx>\n    <VAP3_24_Tx>0</VAP3_24_Tx>\n"));
  EXPECT_THAT(w50, HasSubstr("    <wifi_50_txrx>800</wifi_50_txrx>\n    <VAP1_50_Tx>300</VAP1_50_Tx>\n"));
  // "rai0" selects the rai interfaces only.
  set_str(0x8000F392, "rai0");
  // init() runs again after the key changed, with no term() in between, and the total moves from
  // the 800 of the ra interfaces to the 700 of rai0.
  ASSERT_EQ(wifi_5g_traffic_ops.init(h_), 1);
  ASSERT_EQ(wifi_5g_traffic_ops.loop(h_, 1), 1);
  EXPECT_THAT(slurp("/tmp/dashboard/wifi_5g_traffic_sec_0.xml"),
              HasSubstr("<wifi_50_txrx>700</wifi_50_txrx>"));
  // An unknown first name samples nothing.
  set_str(0x8000F391, "wlan0");
  ASSERT_EQ(wifi_24g_traffic_ops.init(h_), 1);
  EXPECT_EQ(wifi_24g_traffic_ops.loop(h_, 1), 0);
  for (const monitor_ops* o : {&lan_traffic_ops, &wifi_24g_traffic_ops, &wifi_5g_traffic_ops}) o->term(h_);
}

TEST_F(Monitors, SignalCpuAndMemoryDocuments) {
  refresh();
  set_int(0x801E5020, 1);  // SIM 1 enabled and alive
  set_int(0x801E5021, 0);
  const unsigned keys[6] = {0x801E5F00, 0x801E8860, 0x801E7E20, 0x801E2BE0, 0x801E7C20, 0x801E5E00};
  // The values run from 60 to 65 in the order of the document's fields, so two swapped keys would
  // show in the output.
  for (int q = 0; q < 6; ++q) set_int(keys[q], 60 + q);
  ASSERT_EQ(sim_strquality_ops.init(h_), 1);
  ASSERT_EQ(sim_strquality_ops.loop(h_, 1), 1);
  std::string sim = slurp("/tmp/dashboard/sim_strquality_sec_0.xml");
  // Every field but SINR is written with a minus sign in front of the stored number. That is why
  // the disabled SIM 2 shows -0 and not 0.
  EXPECT_THAT(sim, HasSubstr("    <sim1_RSSI>-60</sim1_RSSI>\n    <sim1_RSRP>-61</sim1_RSRP>\n"
                             "    <sim1_RSRQ>-62</sim1_RSRQ>\n    <sim1_SINR>63</sim1_SINR>\n"
                             "    <sim1_RSCP>-64</sim1_RSCP>\n    <sim1_EcIo>-65</sim1_EcIo>\n"
                             "    <sim2_RSSI>-0</sim2_RSSI>\n"));
  ASSERT_EQ(sim_strquality_ops.export_ring(h_, 0), 1);
  EXPECT_EQ(slurp("/tmp/dashboard/sim_strquality_sec_0.csv"),
            "count,index,RSSI,RSRP,RSRQ,SINR,RSCP,EcIo\n1,1,-60,-61,-62,63,-64,-65\n1,2,-0,-0,-0,0,-0,-0\n");
  set_int(0x801E5020, 0);  // enabled at init, now dead
  EXPECT_EQ(sim_strquality_ops.loop(h_, 1), 0);
  EXPECT_THAT(log_text(), HasSubstr("]: 3G/4G-1 is dead"));

  // Before the first CPU measurement the CPU monitor has nothing to push.
  ASSERT_EQ(cpu_usage_ops.init(h_), 1);
  EXPECT_EQ(cpu_usage_ops.loop(h_, 1), 0);
  cpu_snapshot c;
  // The monitor takes a snapshot only once one has been stored as valid, so this flag goes in
  // together with the figures.
  c.valid = 1;
  c.all = 12;
  c.core0 = 20;
  c.core1 = 4;
  c.core2 = 6;
  c.core3 = 8;
  cpu_snapshot_store(c);
  ASSERT_EQ(cpu_usage_ops.loop(h_, 1), 1);
  std::string cpu = slurp("/tmp/dashboard/cpu_usage_sec_0.xml");
  // The core count comes from the machine running the test. With two cores, cpu_usage0 must be
  // present and cpu_usage3 absent, whatever the snapshot holds.
  int n = get_proc_cpu_nr();
  EXPECT_THAT(cpu, HasSubstr("    <cpu_usage>12</cpu_usage>\n"));
  EXPECT_EQ(count_of(cpu, "<cpu_usage0>20</cpu_usage0>"), n > 0 ? 1 : 0);
  EXPECT_EQ(count_of(cpu, "<cpu_usage3>8</cpu_usage3>"), n > 3 ? 1 : 0);

  ASSERT_EQ(mem_usage_ops.init(h_), 1);
  EXPECT_THAT(slurp(routerbox::kTracePath), HasSubstr("dashboard_mem:init_mem_usage:"));
  EXPECT_THAT(slurp(routerbox::kStubLogPath), HasSubstr("freemem"));
  ASSERT_EQ(mem_usage_ops.loop(h_, 1), 1);
  // Only the tag is checked, because the memory figure depends on the machine.
  EXPECT_THAT(slurp("/tmp/dashboard/mem_usage_sec_0.xml"), HasSubstr("    <mem_usage>"));
  for (const monitor_ops* o : {&sim_strquality_ops, &cpu_usage_ops, &mem_usage_ops}) o->term(h_);
  EXPECT_FALSE(exists("/usr/www/mem_usage_sec_0.xml"));
  EXPECT_FALSE(exists("/tmp/dashboard/sim_strquality_sec_0.csv"));
}

}  // namespace

// The dashboard page as the workstation's browser meets it: documents in the box's /tmp/dashboard with
// their links in /usr/www (written here in the daemon's exact format), busybox httpd in the box, the
// relay on the host's loopback, and headless Chromium drawing the charts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "chromium.h"
#include "routerbox/box.h"
#include "routerbox/www.h"

using routertest::attributes_of;
using routertest::dump_dom;
using routertest::find_chromium;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const char* const kHead = "<?xml version=\"1.0\" ?>\n<datalist>\n";
const char* const kTail = "</datalist>\n";

// Two CPUs, three samples a second apart.
const std::string kCpuDoc = std::string(kHead) +
                            "    <time>1700000000000</time>\n"
                            "    <cpu_usage>10</cpu_usage>\n"
                            "    <cpu_usage0>20</cpu_usage0>\n"
                            "    <cpu_usage1>0</cpu_usage1>\n"
                            "    <time>1700000001000</time>\n"
                            "    <cpu_usage>30</cpu_usage>\n"
                            "    <cpu_usage0>50</cpu_usage0>\n"
                            "    <cpu_usage1>10</cpu_usage1>\n"
                            "    <time>1700000002000</time>\n"
                            "    <cpu_usage>25</cpu_usage>\n"
                            "    <cpu_usage0>40</cpu_usage0>\n"
                            "    <cpu_usage1>10</cpu_usage1>\n" +
                            kTail;

// WAN slots 1 and 3 named; samples at 0, 1 and 3 s. WAN 1 moves 2000 B in the first second and 6000 B
// in the next two (3000 B/s); WAN 3's counter goes back in the last sample (its interface was made anew).
const std::string kWanDoc =
    std::string(kHead) +
    "    <time>1700000000000</time>\n"
    "    <wan1_tx>1000</wan1_tx>\n    <wan1_rx>3000</wan1_rx>\n"
    "    <wan1_txrx>4000</wan1_txrx>\n"
    "    <wan3_tx>500</wan3_tx>\n    <wan3_rx>0</wan3_rx>\n    <wan3_txrx>500</wan3_txrx>\n"
    "    <time>1700000001000</time>\n"
    "    <wan1_tx>2000</wan1_tx>\n    <wan1_rx>4000</wan1_rx>\n"
    "    <wan1_txrx>6000</wan1_txrx>\n"
    "    <wan3_tx>700</wan3_tx>\n    <wan3_rx>0</wan3_rx>\n    <wan3_txrx>700</wan3_txrx>\n"
    "    <time>1700000003000</time>\n"
    "    <wan1_tx>5000</wan1_tx>\n    <wan1_rx>7000</wan1_rx>\n"
    "    <wan1_txrx>12000</wan1_txrx>\n"
    "    <wan3_tx>100</wan3_tx>\n    <wan3_rx>0</wan3_rx>\n    <wan3_txrx>100</wan3_txrx>\n" +
    kTail;

// SIM 1 on LTE (no RSCP or EcIo), SIM 2 not read (zeros).
std::string sim_sample(long t, int rssi, int rsrp, int rsrq, int sinr) {
  std::ostringstream o;
  o << "    <time>" << t << "000</time>\n";
  const int v[2][6] = {{rssi, rsrp, rsrq, sinr, 0, 0}, {0, 0, 0, 0, 0, 0}};
  for (int s = 0; s < 2; ++s) {
    const int n = s + 1;
    o << "    <sim" << n << "_RSSI>-" << v[s][0] << "</sim" << n << "_RSSI>\n"
      << "    <sim" << n << "_RSRP>-" << v[s][1] << "</sim" << n << "_RSRP>\n"
      << "    <sim" << n << "_RSRQ>-" << v[s][2] << "</sim" << n << "_RSRQ>\n"
      << "    <sim" << n << "_SINR>" << v[s][3] << "</sim" << n << "_SINR>\n"
      << "    <sim" << n << "_RSCP>-" << v[s][4] << "</sim" << n << "_RSCP>\n"
      << "    <sim" << n << "_EcIo>-" << v[s][5] << "</sim" << n << "_EcIo>\n";
  }
  return o.str();
}
const std::string kSimDoc = std::string(kHead) + sim_sample(1700000000, 73, 101, 9, 12) +
                            sim_sample(1700000001, 75, 99, 10, 8) + kTail;

// What a monitor writes at its start: no samples.
const std::string kEmptyDoc = std::string(kHead) + kTail;

// Memory in use: 11 234 kB, then 11 300 kB (a little over 11 MB of 1024 kB).
const std::string kMemDoc = std::string(kHead) +
                            "    <time>1700000000000</time>\n    <mem_usage>11234</mem_usage>\n"
                            "    <time>1700000001000</time>\n    <mem_usage>11300</mem_usage>\n" + kTail;

// A Wi-Fi band's document (band "24" or "50"): the band's total and eight VAPs, three samples 2 s
// apart. The total moves 6000 B each time (3000 B/s), VAP 1 4000 B (2000 B/s), VAP 2 2000 B; VAPs 3 to 8
// stay at 0.
std::string wifi_doc(const std::string& band) {
  std::ostringstream o;
  o << kHead;
  const long total[3] = {1000, 7000, 13000}, vap1[3] = {600, 4600, 8600}, vap2[3] = {400, 2400, 4400};
  for (int i = 0; i < 3; ++i) {
    o << "    <time>" << (1700000000 + 2 * i) << "000</time>\n";
    o << "    <wifi_" << band << "_txrx>" << total[i] << "</wifi_" << band << "_txrx>\n";
    for (int k = 1; k <= 8; ++k) {
      const long v = k == 1 ? vap1[i] : k == 2 ? vap2[i] : 0;
      for (const char* dir : {"Tx", "Rx"})
        o << "    <VAP" << k << "_" << band << "_" << dir << ">" << v / 2 << "</VAP" << k << "_" << band << "_"
          << dir << ">\n";
      o << "    <VAP" << k << "_" << band << "_TxRx>" << v << "</VAP" << k << "_" << band << "_TxRx>\n";
    }
  }
  o << kTail;
  return o.str();
}

// Access point 0: VAP 1 of 2.4 GHz moves 1500 B/s, VAP 1 of 5 GHz 500 B/s, the others nothing.
std::string ap_doc() {
  std::ostringstream o;
  o << kHead;
  for (int i = 0; i < 3; ++i) {
    o << "    <time>" << (1700000000 + i) << "000</time>\n";
    for (int k = 1; k <= 8; ++k)
      o << "    <VAP" << k << "_24_TxRx>" << (k == 1 ? 1000 + 1500 * i : 0) << "</VAP" << k << "_24_TxRx>\n";
    for (int k = 1; k <= 8; ++k)
      o << "    <VAP" << k << "_50_TxRx>" << (k == 1 ? 200 + 500 * i : 0) << "</VAP" << k << "_50_TxRx>\n";
  }
  o << kTail;
  return o.str();
}

// Every access point: AP 0 at 4000 B/s, AP 1 at 1000 B/s.
const std::string kAllApDoc = std::string(kHead) +
                              "    <time>1700000000000</time>\n    <ap_0_TxRx>10000</ap_0_TxRx>\n"
                              "    <ap_1_TxRx>500</ap_1_TxRx>\n"
                              "    <time>1700000001000</time>\n    <ap_0_TxRx>14000</ap_0_TxRx>\n"
                              "    <ap_1_TxRx>1500</ap_1_TxRx>\n"
                              "    <time>1700000002000</time>\n    <ap_0_TxRx>18000</ap_0_TxRx>\n"
                              "    <ap_1_TxRx>2500</ap_1_TxRx>\n" + kTail;

// The moment's traffic: usbnet0 receives 1200 B/s and sends 300 B/s, br0 receives 250 and sends 50;
// eth1 is idle (not drawn: the chart shows the busiest interfaces with traffic).
const std::string kCurrentDoc =
    std::string(kHead) +
    " <item name=\"device_0\">usbnet0</item>\n <item name=\"type_0\">Cellular</item>\n"
    " <item name=\"tx_0\">90000</item>\n <item name=\"rx_0\">360000</item>\n"
    " <item name=\"txrate_0\">300</item>\n <item name=\"rxrate_0\">1200</item>\n"
    " <item name=\"device_1\">br0</item>\n <item name=\"type_1\">Ethernet</item>\n"
    " <item name=\"tx_1\">5000</item>\n <item name=\"rx_1\">25000</item>\n"
    " <item name=\"txrate_1\">50</item>\n <item name=\"rxrate_1\">250</item>\n"
    " <item name=\"device_2\">eth1</item>\n <item name=\"type_2\">Ethernet</item>\n"
    " <item name=\"tx_2\">0</item>\n <item name=\"rx_2\">0</item>\n"
    " <item name=\"txrate_2\">0</item>\n <item name=\"rxrate_2\">0</item>\n"
    " <usage>7|12|0</usage>\n  <port_eth1>1</port_eth1>\n  <port_wifi2g>1</port_wifi2g>\n" + kTail;

// Publishes a document as the daemon does: the file in /tmp/dashboard, its link in /usr/www.
void publish(const routerbox::Box& box, const std::string& name, const std::string& text) {
  ASSERT_EQ(box.run({"mkdir", "-p", "/tmp/dashboard"}).status, 0);
  const std::string final_path = "/tmp/dashboard/" + name;
  std::ofstream(box.host_path(final_path)) << text;
  ASSERT_EQ(box.run({"/bin/ln", "-sf", final_path, "/usr/www/" + name}).status, 0);
}

// One plain HTTP/1.0 request to 127.0.0.1:port; the whole reply ("" when nothing answered).
std::string http_get(int port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
      }
    }
  }
  ::close(fd);
  return reply;
}

std::string body_of(const std::string& reply) {
  size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

std::string store_get(const routerbox::Box& box, const char* key) {
  std::string out = box.run({"kvstore", "get", key}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class DashboardPage : public ::testing::Test {
 protected:
  void SetUp() override {
    publish(box_, "cpu_usage_sec_0.xml", kCpuDoc);
    publish(box_, "wan_traffic_sec_0.xml", kWanDoc);
    publish(box_, "sim_strquality_sec_0.xml", kSimDoc);
    publish(box_, "lan_traffic_sec_0.xml", kEmptyDoc);
    publish(box_, "mem_usage_sec_0.xml", kMemDoc);
    publish(box_, "wifi_24g_traffic_sec_0.xml", wifi_doc("24"));
    publish(box_, "wifi_5g_traffic_sec_0.xml", wifi_doc("50"));
    publish(box_, "aptraffic_sec_0.xml", ap_doc());
    publish(box_, "aptraffic_allap_sec.xml", kAllApDoc);
    publish(box_, "current_traffic_sec_0.xml", kCurrentDoc);
    // No bond document at all: no bond is configured.
    std::string why;
    port_ = routerbox::serve_www(box_, 0, &why);
    ASSERT_GT(port_, 0) << why;
  }
  routerbox::Box box_;
  int port_ = -1;
};

TEST_F(DashboardPage, TheRelayOnTheHostsLoopbackServesThePublishedDocuments) {
  const std::string reply = http_get(port_, "/cpu_usage_sec_0.xml");
  EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(body_of(reply), kCpuDoc);
  EXPECT_THAT(http_get(port_, "/bond_traffic_sec_0.xml"), StartsWith("HTTP/1.1 404"));
  EXPECT_THAT(body_of(http_get(port_, "/dashboard.html")), HasSubstr("<script src=\"dashboard.js\">"));
  // Listening on 127.0.0.1 only: the port's one listening socket in the host's table is 0100007F:PORT.
  std::ifstream tcp("/proc/net/tcp");
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(port_));
  int listeners = 0;
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream f(line);
    std::string slot, local, remote, state;
    f >> slot >> local >> remote >> state;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == hex) {
      ++listeners;
      EXPECT_EQ(local, std::string("0100007F:") + hex);
    }
  }
  EXPECT_EQ(listeners, 1);
}

TEST_F(DashboardPage, LiveViewRequestsSetOnlyTheNamedMonitorsViewKey) {
  EXPECT_EQ(body_of(http_get(port_, "/cgi-bin/view?sim_strquality")), "ok\n");
  EXPECT_EQ(store_get(box_, "0x8015043A"), "1");
  for (const char* bad :
       {"/cgi-bin/view?cpu_usage;touch%20/tmp/x", "/cgi-bin/view?", "/cgi-bin/view?CPU_USAGE"})
    EXPECT_THAT(http_get(port_, bad), StartsWith("HTTP/1.1 400")) << bad;
  EXPECT_NE(box_.run({"kvstore", "get", "0x80150431"}).status, 0) << "the CPU view key stays unset";
  EXPECT_NE(box_.run({"test", "-e", "/tmp/x"}).status, 0);
}

TEST(DashboardRelay, EndsWithTheBox) {
  int port = -1;
  {
    routerbox::Box box;
    std::string why;
    port = routerbox::serve_www(box, 0, &why);
    ASSERT_GT(port, 0) << why;
    EXPECT_THAT(http_get(port, "/dashboard.js"), StartsWith("HTTP/1.1 200 OK"));
    std::string e2;
    EXPECT_EQ(routerbox::serve_www(box, 70000, &e2), -1);
    EXPECT_THAT(e2, HasSubstr("0 to 65535"));
  }
  // The relay was in the box's process tree: nothing listens there any more.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = http_get(port, "/").empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

TEST_F(DashboardPage, ChromiumLoadsTheDocumentsAndDrawsTheCharts) {
  const std::string chromium = find_chromium();
  if (chromium.empty())
    GTEST_SKIP() << "chromium is not installed: `scripts/install-deps --browser` installs it (CI does)";
  std::string diag;
  const std::string dom = dump_dom(
      chromium, "http://127.0.0.1:" + std::to_string(port_) + "/" + routerbox::kDashboardPage, &diag);
  ASSERT_THAT(dom, HasSubstr("id=\"chart-cpu\"")) << diag << "\n" << dom;

  struct Expect {
    const char* id;
    const char* state;
    const char* samples;
    const char* series;
    const char* last;
    const char* title;  // the heading, with the unit the values are shown in
    bool inked;
  };
  const Expect expected[] = {
      {"chart-cpu", "ok", "3", "cpu_usage,cpu_usage0,cpu_usage1", "cpu_usage=25;cpu_usage0=40;cpu_usage1=10",
       "CPU (%)", true},
      // kB of /proc/meminfo shown in MB: 11 300 kB is 11.04 MB, not "11.30k kB".
      {"chart-mem", "ok", "2", "mem_usage", "mem_usage=11300", "Memory in use (MB)", true},
      // Rates from neighbouring samples: WAN 1 at 3000 B/s at the end, WAN 3 a gap (its counter went back).
      {"chart-wan", "ok", "3", "wan1_txrx,wan3_txrx", "wan1_txrx=3000;wan3_txrx=", "WAN traffic (kB/s)", true},
      {"chart-lan", "empty", "0", "", "", "LAN traffic (B/s)", false},
      // VAPs 3 to 8 moved nothing: not drawn.
      {"chart-wifi24", "ok", "3", "wifi_24_txrx,VAP1_24_TxRx,VAP2_24_TxRx",
       "wifi_24_txrx=3000;VAP1_24_TxRx=2000;VAP2_24_TxRx=1000", "Wi-Fi 2.4 GHz (kB/s)", true},
      {"chart-wifi5", "ok", "3", "wifi_50_txrx,VAP1_50_TxRx,VAP2_50_TxRx",
       "wifi_50_txrx=3000;VAP1_50_TxRx=2000;VAP2_50_TxRx=1000", "Wi-Fi 5 GHz (kB/s)", true},
      {"chart-ap", "ok", "3", "VAP1_24_TxRx,VAP1_50_TxRx", "VAP1_24_TxRx=1500;VAP1_50_TxRx=500",
       "Access point 0 (kB/s)", true},
      {"chart-allap", "ok", "3", "ap_0_TxRx,ap_1_TxRx", "ap_0_TxRx=4000;ap_1_TxRx=1000",
       "All access points (kB/s)", true},
      {"chart-bond", "missing", "0", "", "", "Bond 0 (B/s)", false},
      // Receive plus transmit rate of each interface now.
      {"chart-current", "ok", "1", "usbnet0,br0", "usbnet0=1500;br0=300", "Current traffic (kB/s)", true},
      // SIM 2 and the LTE SIM's RSCP and EcIo are all zero: not drawn.
      {"chart-sim", "ok", "2", "sim1_RSSI,sim1_RSRP,sim1_RSRQ,sim1_SINR",
       "sim1_RSSI=-75;sim1_RSRP=-99;sim1_RSRQ=-10;sim1_SINR=8", "Cellular signal (dBm, dB)",
       true},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.id);
    auto a = attributes_of(dom, e.id);
    EXPECT_EQ(a["data-state"], e.state);
    EXPECT_EQ(a["data-samples"], e.samples);
    EXPECT_EQ(a["data-series"], e.series);
    EXPECT_EQ(a["data-last"], e.last);
    const std::string heading = "id=\"" + std::string(e.id) + "\"";
    const size_t at = dom.find(heading);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(dom.find("<h2>" + std::string(e.title) + "</h2>", at), std::string::npos) << e.title;
    // Pixels covered by the plotted lines alone (axes and labels are drawn apart).
    const long ink = std::atol(a["data-ink"].c_str());
    if (e.inked)
      EXPECT_GT(ink, 100) << "a chart with lines";
    else
      EXPECT_EQ(ink, 0) << "nothing to draw";
    // The time axis: round moments, each labelled once.
    std::vector<std::string> ticks;
    std::stringstream in(a["data-ticks"]);
    for (std::string t; std::getline(in, t, ',');) ticks.push_back(t);
    if (e.inked && std::string(e.id) != "chart-current") {
      EXPECT_GE(ticks.size(), 2u) << a["data-ticks"];
      for (size_t i = 1; i < ticks.size(); ++i) EXPECT_NE(ticks[i], ticks[i - 1]) << a["data-ticks"];
      for (const std::string& t : ticks) EXPECT_EQ(t.size(), 8u) << "hh:mm:ss in the per-second view: " << t;
    }
  }
  // Legends read in units a person reads.
  for (const char* legend : {"3 interfaces now, the 2 busiest shown (receive + transmit)", "used: 11.0 MB", "WAN 1: 3 kB/s", "usbnet0: 1.50 kB/s", "br0: 300 B/s",
                             "SIM 1 RSSI: -75 dBm", "SIM 1 SINR: 8 dB", "3 samples, one a second, newest "})
    EXPECT_THAT(dom, HasSubstr(legend));

  // The per-minute view: the count says minutes, the axis one label per minute.
  const std::string minutes = std::string(kHead) +
                              "    <time>1700000040000</time>\n    <cpu_usage>10</cpu_usage>\n"
                              "    <time>1700000100000</time>\n    <cpu_usage>20</cpu_usage>\n"
                              "    <time>1700000160000</time>\n    <cpu_usage>15</cpu_usage>\n"
                              "    <time>1700000220000</time>\n    <cpu_usage>12</cpu_usage>\n" +
                              kTail;
  publish(box_, "cpu_usage_min_0.xml", minutes);
  const std::string per_minute = dump_dom(
      chromium, "http://127.0.0.1:" + std::to_string(port_) + "/" + routerbox::kDashboardPage + "?res=min", &diag);
  auto m = attributes_of(per_minute, "chart-cpu");
  EXPECT_EQ(m["data-samples"], "4");
  EXPECT_THAT(per_minute, HasSubstr("4 samples, one a minute, newest "));
  std::vector<std::string> ticks;
  std::stringstream in(m["data-ticks"]);
  for (std::string t; std::getline(in, t, ',');) ticks.push_back(t);
  EXPECT_EQ(ticks.size(), 4u) << m["data-ticks"];  // the samples lie on four whole minutes
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].size(), 5u) << "hh:mm: " << ticks[i];
    if (i > 0) {
      EXPECT_NE(ticks[i], ticks[i - 1]);
    }
  }
  // The page asked usagemond for live documents of the monitors it shows.
  EXPECT_EQ(store_get(box_, "0x80150431"), "1");
  EXPECT_EQ(store_get(box_, "0x80150433"), "1");
  EXPECT_EQ(store_get(box_, "0x8015043A"), "1");
  EXPECT_EQ(store_get(box_, "0x80150438"), "1");  // access point 0
  EXPECT_EQ(store_get(box_, "0x80150430"), "1");  // the current traffic
}

}  // namespace

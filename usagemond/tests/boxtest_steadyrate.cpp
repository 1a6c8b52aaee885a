// Steady traffic gives a steady per-second line. The daemon runs with every monitor on and viewed (the
// load of the whole-router demo) while `routerbox traffic --steady` sends at fixed rates over the WAN
// (usbnet0, a veth) and the LAN (br0, a bridge with one veth port). The web page charts the difference
// between neighbouring per-second samples, so every such difference must be close to the sent rate: a
// sample that repeats the previous second's counter shows as 0 followed by twice the rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "routerbox/box.h"
#include "testutil.h"

using usagemond_test::slurp;

routerbox::BoxOptions routerbox::test_box_options() {
  BoxOptions o;
  o.veths = {{"usbnet0", "usbnet0-peer"}, {"lanport", "lanport-peer"}};
  o.wifi_aps = true;
  o.ap_agent = 2;
  return o;
}

namespace {

void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// One per-second sample of a document: its time (ms) and the value of one element.
struct point {
  long long time;
  unsigned long long value;
};

// The samples of a document, oldest first, with the value of element `item` (0 when a sample lacks it).
std::vector<point> series(const std::string& doc, const std::string& item) {
  std::vector<point> out;
  const std::string open = "<" + item + ">";
  for (size_t p = doc.find("<time>"); p != std::string::npos;) {
    const size_t next = doc.find("<time>", p + 6);
    const std::string sample = doc.substr(p, next == std::string::npos ? std::string::npos : next - p);
    point x{std::atoll(sample.c_str() + 6), 0};
    if (size_t v = sample.find(open); v != std::string::npos)
      x.value = std::strtoull(sample.c_str() + v + open.size(), nullptr, 10);
    out.push_back(x);
    p = next;
  }
  return out;
}

// A flow of `rate` frames of `size` bytes a second, and where the daemon publishes the counter it moves.
struct flow {
  const char* send_on;  // the interface `routerbox traffic` sends on
  int rate;
  int size;
  const char* doc;   // per-second document
  const char* item;  // counter element in it
  int counted;       // bytes the counter moves by per frame
  long long bytes_per_second() const { return static_cast<long long>(rate) * counted; }
};

// A veth counts whole frames; a bridge's receive counter counts what it hands up, the frame without its
// 14-byte Ethernet header.
constexpr flow kFlows[] = {
    {"usbnet0-peer", 120, 1400, "wan_traffic_sec_0.xml", "wan1_rx", 1400},  // received on the WAN
    {"usbnet0", 36, 300, "wan_traffic_sec_0.xml", "wan1_tx", 300},          // sent on the WAN
    {"br0", 48, 700, "lan_traffic_sec_0.xml", "lan1_tx", 700},              // sent on the LAN bridge
    {"lanport-peer", 50, 600, "lan_traffic_sec_0.xml", "lan1_rx", 586},     // received through its port
};

TEST(SteadyRate, EveryPerSecondWanAndLanSampleMovesByTheSentRate) {
  // The LAN bridge br0 with its one port; the WAN on usbnet0; every monitor on, the Wi-Fi bands on the
  // AP interfaces, one SIM up.
  sh("ip link add br0 type bridge && ip link set lanport master br0 && ip link set br0 up");
  sh("for k in 0x150780 0x150782 0x150783 0x150784 0x150785 0x150786 0x150787 0x150788 0x150789 0x15078A "
     "0x15078B 0x15078C; do kvstore set $k int 1; done\n"
     "kvstore set 0x10600 int 99 && kvstore set 0x8001000B str usbnet0\n"
     "kvstore set 0x8000F391 str ra0 && kvstore set 0x8000F392 str rai0\n"
     "kvstore set 0x801E5020 int 1 && kvstore set 0x801E5F00 int 71");
  std::string senders = "routerbox traffic --steady";
  for (const flow& f : kFlows)
    senders += std::string(" ") + f.send_on + ":" + std::to_string(f.rate) + ":" + std::to_string(f.size);
  sh(senders + " >/var/log/traffic.log 2>&1 & echo $! >/var/run/traffic.pid");
  sh("usagemond >/var/log/usagemond.out 2>&1");
  ::sleep(1);
  // The web page asks for every monitor's live view.
  sh("for k in 0x80150430 0x80150431 0x80150432 0x80150433 0x80150434 0x80150435 0x80150436 0x80150437 "
     "0x80150438 0x80150439 0x8015043A; do kvstore set $k int 1; done");
  ::sleep(17);
  const std::string wan = slurp("/tmp/dashboard/wan_traffic_sec_0.xml");
  const std::string lan = slurp("/tmp/dashboard/lan_traffic_sec_0.xml");
  std::system("kill $(cat /var/run/usagemond.pid) $(cat /var/run/traffic.pid)");
  ASSERT_EQ(slurp("/var/log/traffic.log"), "");

  for (const flow& f : kFlows) {
    SCOPED_TRACE(std::string(f.item) + " (" + f.send_on + ")");
    const std::vector<point> s = series(std::string(f.doc) == "wan_traffic_sec_0.xml" ? wan : lan, f.item);
    // The key check that takes the view (within 6 s of the start) starts the document, which holds every
    // sample since the monitor started: about 18, of which the first few may still see the sender start.
    ASSERT_GE(s.size(), 13u);
    const long long want = f.bytes_per_second();
    std::string line;  // the differences, for the failure message
    for (size_t i = 1; i < s.size(); ++i) line += " " + std::to_string(s[i].value - s[i - 1].value);
    for (size_t i = 4; i < s.size(); ++i) {
      EXPECT_EQ(s[i].time, s[i - 1].time + 1000) << "sample " << i;
      const long long d = static_cast<long long>(s[i].value - s[i - 1].value);
      // The sender sends in 20 ms steps and the pass runs within a few ms of the second: a second holds
      // the rate within a few percent; 40 % either way leaves room for a loaded machine, while a
      // repeated counter (0, then twice the rate) falls outside.
      EXPECT_GT(d, want * 6 / 10) << "sample " << i << ", differences:" << line;
      EXPECT_LT(d, want * 14 / 10) << "sample " << i << ", differences:" << line;
    }
  }
}

}  // namespace

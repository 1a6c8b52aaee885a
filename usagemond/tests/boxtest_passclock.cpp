// One time per scheduler pass: every monitor of a pass stamps its sample with the time the pass
// started, read from the clock the server's wait is computed on. First with an injected clock that
// turns its second in the middle of a pass, then 120 s of the real daemon with every monitor on and
// viewed: each per-second document holds strictly increasing times, one second apart, none missing.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dashboard_frame.h"
#include "kvstore.h"
#include "routerbox/box.h"
#include "testutil.h"

using namespace std::chrono_literals;
using usagemond_test::slurp;
using usagemond_test::wait_until;

routerbox::BoxOptions routerbox::test_box_options() {
  BoxOptions o;
  o.router_links = true;
  o.ap_agent = 2;
  return o;
}

namespace {

using namespace usagemond;

// A clock whose second turns after its first read, as the wall clock does when a pass starts just
// before the turn: every later read is a second on.
time_t g_base = 1767225600;
int g_reads = 0;
time_t turning_clock() { return g_base + (g_reads++ > 0 ? 1 : 0); }

time_t g_seen[2];
template <int N>
int stamp(int, int) {
  g_seen[N] = pass_time();
  return 1;
}
int ok(int) { return 1; }
constexpr monitor_ops kFirst{ok, nullptr, ok, stamp<0>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr monitor_ops kLast{ok, nullptr, ok, stamp<1>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(PassClock, EveryMonitorOfOnePassGetsThePassTimeUnderAnInjectedClock) {
  const int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  scheduler s;
  s.count = 2;
  s.handle = h;
  s.entries[0] = monitor_entry{0, 1, 1, 0, 1, 0, 8, &kFirst};
  s.entries[1] = monitor_entry{1, 1, 1, 0, 1, 0, 8, &kLast};
  set_clock_source(turning_clock);
  g_reads = 0;
  const time_t now = dash_time();  // as the server does: one read as the pass starts
  pass_counters c;
  c.csid = 0;  // no key check in this pass: the two monitors as they are
  server_pass(s, c, now);
  EXPECT_EQ(g_seen[0], g_base);
  EXPECT_EQ(g_seen[1], g_base);
  // Between passes the clock is read afresh.
  EXPECT_EQ(pass_time(), g_base + 1);
  set_clock_source(nullptr);
  close_csman(h);
}

// The <time> values (ms) of a document, in document order.
std::vector<long long> times_of(const std::string& doc) {
  std::vector<long long> out;
  for (size_t p = doc.find("<time>"); p != std::string::npos; p = doc.find("<time>", p + 6))
    out.push_back(std::atoll(doc.c_str() + p + 6));
  return out;
}

TEST(PassClock, HundredTwentySecondsOfTheDaemonGiveEverySecondOnceInEveryPerSecondDocument) {
  // Every monitor on, bond 0 configured (its slaves file comes with the router's links), the WAN on
  // usbnet0, both Wi-Fi bands, one SIM up.
  const char* seed =
      "for k in 0x150780 0x150782 0x150783 0x150784 0x150785 0x150786 0x150787 0x150788 0x150789 0x15078A "
      "0x15078B 0x15078C; do kvstore set $k int 1; done\n"
      "kvstore set 0x10600 int 99 && kvstore set 0x8001000B str usbnet0\n"
      "kvstore set 0x8000F391 str ra0 && kvstore set 0x8000F392 str rai0\n"
      "kvstore set 0xB20070 int 1 && kvstore set 0xB200B0 str Uplinks\n"
      "kvstore set 0x801E5020 int 1 && kvstore set 0x801E5F00 int 71\n";
  ASSERT_EQ(std::system(seed), 0);
  ASSERT_EQ(std::system("usagemond >/var/log/usagemond.out 2>&1"), 0);
  // The web page's asks, renewed every 20 s (a view lasts 60 s).
  auto view_all = [] {
    return std::system(
        "for k in 0x80150430 0x80150431 0x80150432 0x80150433 0x80150434 0x80150435 0x80150436 0x80150437 "
        "0x80150438 0x80150439 0x8015043A; do kvstore set $k int 1; done");
  };
  ::sleep(2);
  ASSERT_EQ(view_all(), 0);
  // Every per-second document's times over the run, and where a document broke the rule.
  std::map<std::string, std::set<long long>> seen;
  std::vector<std::string> faults;
  auto snapshot = [&] {
    DIR* d = ::opendir("/tmp/dashboard");
    ASSERT_NE(d, nullptr);
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.find("_sec") == std::string::npos || n.find("_tmp") != std::string::npos) continue;
      const std::vector<long long> t = times_of(slurp("/tmp/dashboard/" + n));
      for (size_t i = 1; i < t.size(); ++i) {
        // current_traffic samples every third second; every other per-second history every second.
        const long long step = n.rfind("current_traffic", 0) == 0 ? 3000 : 1000;
        if (t[i] <= t[i - 1] || (step == 1000 && t[i] != t[i - 1] + 1000))
          faults.push_back(n + ": " + std::to_string(t[i - 1]) + " then " + std::to_string(t[i]));
      }
      seen[n].insert(t.begin(), t.end());
    }
    ::closedir(d);
  };
  for (int second = 0; second < 120; ++second) {
    ::sleep(1);
    if (second % 20 == 19) {
      ASSERT_EQ(view_all(), 0);
    }
    if (second % 30 == 29) snapshot();
  }
  std::system("kill $(cat /var/run/usagemond.pid)");
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
  // Across the snapshots (each document holds the last minute or so) no second is missing either.
  const std::vector<std::string> want = {
      "cpu_usage_sec_0.xml",       "mem_usage_sec_0.xml",     "wan_traffic_sec_0.xml",
      "bond_traffic_sec_0.xml",    "lan_traffic_sec_0.xml",   "wifi_24g_traffic_sec_0.xml",
      "wifi_5g_traffic_sec_0.xml", "aptraffic_sec_0.xml",     "aptraffic_allap_sec.xml",
      "sim_strquality_sec_0.xml"};
  for (const std::string& n : want) {
    const std::set<long long>& t = seen[n];
    ASSERT_GE(t.size(), 60u) << n;
    const long long span = (*t.rbegin() - *t.begin()) / 1000 + 1;
    EXPECT_EQ(static_cast<long long>(t.size()), span) << n << ": " << span - static_cast<long long>(t.size())
                                                      << " seconds missing";
  }
}

}  // namespace

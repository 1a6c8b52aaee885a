// The readers on a live box: 40 veth pairs and lo in /proc/net/dev, busybox ifconfig, the real mpstat
// and netstat, the box's own /proc files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "dashboard_log.h"
#include "dashboard_netdev.h"
#include "routerbox/box.h"

using namespace usagemond;
using ::testing::HasSubstr;

// Runs the samplers against a live box: 40 veth pairs with both ends visible, plus lo, make 81
// interfaces, more than the table keeps. The first test arranges an alias and a downed link,
// captures the log, then compares the found table with the alive list. The second calls the CPU,
// memory and session readers and checks ranges, since live values can't be predicted.
routerbox::BoxOptions routerbox::test_box_options() {
  BoxOptions o;
  for (int i = 0; i < 40; ++i) o.veths.push_back({"v" + std::to_string(i), "v" + std::to_string(i) + "-p"});
  return o;
}

namespace {

std::mutex g_m;
std::string g_log;
void capture(int, const char* line) {
  std::lock_guard<std::mutex> g(g_m);
  g_log += std::string(line) + "\n";
}

TEST(LiveSamplers, EightyOneInterfacesKeepSeventyFiveAndTheAliveListFollowsIfconfig) {
  set_log_hook(capture);
  ASSERT_EQ(std::system("ifconfig v0 10.9.0.1 netmask 255.255.255.0 && ifconfig v0:1 10.9.1.1 && "
                        "ip link set v3 down"),
            0);
  // Both samplers run while the hook is set, so the overflow warning lands in g_log for the checks
  // below.
  main_netdev_info();
  main_netdev_alive();
  set_log_hook(nullptr);
  // A full table need not hold an empty name to stop at, so the scan is bounded by kNetdevMax too.
  int n = 0;
  while (n < kNetdevMax && netdev.found[n].name[0] != '\0') ++n;
  EXPECT_EQ(n, 75);
  EXPECT_THAT(g_log, HasSubstr("warn[main_netdev_info:"));
  EXPECT_THAT(g_log, HasSubstr("]: record overflow: idx(75)"));
  EXPECT_EQ(netdev_is_alive("lo"), 0);  // up, listed by ifconfig, never alive
  EXPECT_EQ(netdev_is_alive("v0"), 1);
  EXPECT_EQ(netdev_is_alive("v0:1"), 0);  // the alias line is skipped
  for (int i = 0; i < kNetdevMax && netdev.alive[i][0] != '\0'; ++i)
    EXPECT_EQ(std::strchr(netdev.alive[i], ':'), nullptr);
  // Down: counted, not alive.
  EXPECT_NE(netdev_find("v3"), nullptr);
  EXPECT_EQ(netdev_is_alive("v3"), 0);
  EXPECT_EQ(netdev_is_alive("v4"), 1);
}

TEST(LiveSamplers, CpuMemoryAndSessionsFromTheRealTools) {
  // Starts true so that the false expected below proves the call wrote it.
  bool no_output = true;
  cpu_snapshot s = query_cpu(&no_output);
  EXPECT_FALSE(no_output);
  EXPECT_EQ(s.valid, 1u);
  EXPECT_GE(s.all, 0);
  EXPECT_LE(s.all, 100);
  EXPECT_GE(s.core0, 0);
  EXPECT_EQ(s.spare, -1);
  int cpus = get_proc_cpu_nr();
  EXPECT_GE(cpus, 1);
  EXPECT_LE(cpus, 4);
  long kb = get_mem_usage(0), pct = get_mem_usage(1);
  EXPECT_GT(kb, 0);
  EXPECT_GE(pct, 0);
  EXPECT_LE(pct, 100);
  int sessions = get_netsession_usage();
  EXPECT_GE(sessions, 0);
  EXPECT_LE(sessions, 100);
}

}  // namespace

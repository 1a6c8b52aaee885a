// The pass's steps and their periods, through server_pass as the server thread runs it: the monitors
// and the metrics file on every pass, the key check on the first pass and then every sixth. The key
// check is seen by a view request it consumes (the key is set to 1 before each pass and reads 0 after
// a pass that checked), the metrics file by its coming back after it was removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "dashboard_frame.h"
#include "dashboard_metrics.h"
#include "kvstore.h"
#include "routerbox/box.h"

routerbox::BoxOptions routerbox::test_box_options() { return {}; }

namespace {

using namespace usagemond;

int g_loops = 0;
int ok(int) { return 1; }
int count_loop(int, int) {
  ++g_loops;
  return 1;
}
constexpr monitor_ops kCounted{ok, nullptr, ok, count_loop, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr unsigned kEnableKey = 0x150783;
constexpr unsigned kViewKey = 0x80150431;

TEST(PassSteps, MonitorsAndMetricsEveryPassKeyCheckOnTheFirstThenEverySixth) {
  ASSERT_EQ(::system("mkdir -p /tmp/dashboard"), 0);
  const int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  write_csman_int(h, kDashboardEnable, 1);
  write_csman_int(h, kEnableKey, 1);
  write_csman_int(h, kMetricsEnable, 1);
  scheduler s;
  s.count = 1;
  s.handle = h;
  s.entries[0] = monitor_entry{0, 1, 1, 0, 1, 0, 8, &kCounted};
  s.keys[0] = monitor_keys{0, 0, kEnableKey, kViewKey};
  pass_counters c;
  std::vector<int> checked;
  int metrics_written = 0;
  for (int pass = 1; pass <= 19; ++pass) {
    write_csman_int(h, kViewKey, 1);
    ::unlink(kMetricsFile);
    server_pass(s, c, 1767225600 + pass);
    int view = -1;
    read_csman_int(h, kViewKey, &view);
    if (view == 0) checked.push_back(pass);
    if (::access(kMetricsFile, F_OK) == 0) ++metrics_written;
  }
  EXPECT_EQ(checked, (std::vector<int>{1, 7, 13, 19}));
  EXPECT_EQ(g_loops, 19);
  EXPECT_EQ(metrics_written, 19);
  close_csman(h);
}

}  // namespace

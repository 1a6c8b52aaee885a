// The scheduler over monitors of its own (operations that count their calls), a real store in a
// temporary directory and an injected clock: the enable rule, the master switch, non-1 enable values,
// the view lease and the check cadence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dashboard_frame.h"
#include "dashboard_log.h"
#include "kvstore.h"

using namespace usagemond;

namespace {

time_t g_now = 1766290000;
time_t fake_clock() { return g_now; }

struct calls {
  int init = 0, check = 0, term = 0, loop = 0;
  int last_view = -99;
  int init_result = 1;
};
calls g_calls[2];

template <int N>
struct fake {
  static int init(int) {
    ++g_calls[N].init;
    return g_calls[N].init_result;
  }
  static int check(int) {
    ++g_calls[N].check;
    return 1;
  }
  static int term(int) {
    ++g_calls[N].term;
    return 1;
  }
  static int loop(int, int view) {
    ++g_calls[N].loop;
    g_calls[N].last_view = view;
    return 1;
  }
  static constexpr monitor_ops ops{init,    check,   term,    loop,    nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr};
};

constexpr unsigned kEnable[2] = {0x150783, 0x150784};
constexpr unsigned kView[2] = {0x80150431, 0x80150432};

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/usagemond-sched-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv(KVSTORE_PATH_ENV, dir_.c_str(), 1);
    h_ = open_csman(nullptr, 0);
    ASSERT_GE(h_, 0);
    set_clock_source(fake_clock);
    for (auto& c : g_calls) c = calls{};
    s_.count = 2;
    s_.handle = h_;
    s_.entries[0] = monitor_entry{0, 0, 0, 0, 1, 0, 8, &fake<0>::ops};
    s_.entries[1] = monitor_entry{1, 0, 0, 0, 1, 0, 8, &fake<1>::ops};
    s_.keys[0] = monitor_keys{0, 0, kEnable[0], kView[0]};
    s_.keys[1] = monitor_keys{1, 0, kEnable[1], kView[1]};
    // As at server start: every row active, so the first term runs for all.
    term_monitor_cb(s_, kAllMonitors);
    write_csman_int(h_, kDashboardEnable, 1);
  }
  void TearDown() override {
    set_clock_source(nullptr);
    close_csman(h_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  int key(unsigned k) {
    int v = -12345;
    read_csman_int(h_, k, &v);
    return v;
  }
  // One scheduler second: the csid check when due (every 6th), then the loop.
  void pass(bool with_check) {
    if (with_check) chk_dashboard_csid(s_);
    dashboard_loop(s_);
    ++g_now;
  }
  std::string dir_;
  int h_ = -1;
  scheduler s_{};
};

TEST_F(Scheduler, ServerStartTermsEveryMonitorOnceAndClearsViews) {
  EXPECT_EQ(g_calls[0].term, 1);
  EXPECT_EQ(g_calls[1].term, 1);
  EXPECT_EQ(key(kView[0]), 0);
  EXPECT_EQ(s_.entries[0].active, 0);
  term_monitor_cb(s_, kAllMonitors);  // stopped rows are not stopped again
  EXPECT_EQ(g_calls[0].term, 1);
}

TEST_F(Scheduler, MasterSwitchStopsAllAndAMonitorStaysStoppedUntilItsOwnKeyChanges) {
  write_csman_int(h_, kEnable[0], 1);
  pass(true);
  EXPECT_EQ(g_calls[0].init, 1);
  EXPECT_EQ(g_calls[0].loop, 1);
  EXPECT_EQ(g_calls[1].init, 0);

  write_csman_int(h_, kDashboardEnable, 0);
  pass(true);
  EXPECT_EQ(g_calls[0].term, 2);
  EXPECT_EQ(s_.entries[0].active, 0);
  int loops = g_calls[0].loop;
  pass(false);
  EXPECT_EQ(g_calls[0].loop, loops);

  // Master back on, enable still 1 = enable_prev: nothing starts.
  write_csman_int(h_, kDashboardEnable, 1);
  pass(true);
  EXPECT_EQ(g_calls[0].init, 1);
  EXPECT_EQ(g_calls[0].loop, loops);
  // Its own key going 0 and back to 1 starts it.
  write_csman_int(h_, kEnable[0], 0);
  pass(true);
  write_csman_int(h_, kEnable[0], 1);
  pass(true);
  EXPECT_EQ(g_calls[0].init, 2);
  EXPECT_EQ(g_calls[0].loop, loops + 1);
}

TEST_F(Scheduler, AnEnableValueOtherThanOneInitsButDoesNotLoop) {
  write_csman_int(h_, kEnable[1], 2);
  for (int i = 0; i < 12; ++i) pass(i % 6 == 0);
  EXPECT_EQ(g_calls[1].init, 1);
  EXPECT_EQ(s_.entries[1].active, 1);
  EXPECT_EQ(g_calls[1].loop, 0);
  EXPECT_EQ(g_calls[1].check, 0);
  write_csman_int(h_, kEnable[1], 1);  // a change: init again, then it runs
  pass(true);
  EXPECT_EQ(g_calls[1].init, 2);
  EXPECT_EQ(g_calls[1].loop, 1);
  // A failed init leaves the monitor stopped.
  g_calls[0].init_result = 0;
  write_csman_int(h_, kEnable[0], 1);
  pass(true);
  EXPECT_EQ(g_calls[0].init, 1);
  EXPECT_EQ(g_calls[0].loop, 0);
}

TEST_F(Scheduler, ViewValuesAreConsumedAndLastSixtySeconds) {
  write_csman_int(h_, kEnable[0], 1);
  pass(true);
  // Zero and negative requests are left alone.
  for (int v : {0, -1, -7}) {
    write_csman_int(h_, kView[0], v);
    pass(true);
    EXPECT_EQ(key(kView[0]), v);
    EXPECT_EQ(g_calls[0].last_view, 0);
  }
  write_csman_int(h_, kView[0], 5);
  time_t asked = g_now;
  pass(true);
  EXPECT_EQ(key(kView[0]), 0);  // consumed
  EXPECT_EQ(g_calls[0].last_view, 5);
  EXPECT_EQ(s_.keys[0].view_deadline, asked + 60);
  // Passes without a csid check keep the lease until its deadline lies in the past.
  while (g_now <= asked + 60) {
    pass(false);
    ASSERT_EQ(g_calls[0].last_view, 5) << g_now - asked;
  }
  pass(false);
  EXPECT_EQ(g_calls[0].last_view, 0);
  // A request for a monitor that is not fully on (enable 2) is not consumed.
  write_csman_int(h_, kEnable[1], 2);
  write_csman_int(h_, kView[1], 3);
  pass(true);
  EXPECT_EQ(key(kView[1]), 3);
}

TEST_F(Scheduler, CheckRunsEveryTenthPassAndItsCountCarriesOver) {
  write_csman_int(h_, kEnable[0], 1);
  pass(true);  // pass 1
  for (int i = 2; i <= 9; ++i) pass(false);
  EXPECT_EQ(g_calls[0].check, 0);
  pass(false);  // pass 10: the count before it was 9 > 8
  EXPECT_EQ(g_calls[0].check, 1);
  for (int i = 0; i < 5; ++i) pass(false);  // 5 more passes counted
  // Stopped and started again: the count is not reset.
  write_csman_int(h_, kEnable[0], 0);
  pass(true);
  write_csman_int(h_, kEnable[0], 1);
  pass(true);                               // counted: 6
  for (int i = 0; i < 3; ++i) pass(false);  // 9
  EXPECT_EQ(g_calls[0].check, 1);
  pass(false);
  EXPECT_EQ(g_calls[0].check, 2);
}

TEST_F(Scheduler, LogModeSwitchesTheDestinations) {
  struct Case {
    int mode, console_before, syslog_before, console, sys;
  } cases[] = {{2, 0, 0, 1, 0}, {3, 0, 0, 0, 1}, {0, 1, 0, 1, 0},
               {0, 0, 1, 0, 1}, {7, 1, 1, 0, 0}, {-1, 0, 1, 0, 0}};
  for (const Case& c : cases) {
    log_console = c.console_before;
    log_syslog = c.syslog_before;
    write_csman_int(h_, kDashboardLogMode, c.mode);
    chk_dashboard_csid(s_);
    EXPECT_EQ(log_console.load(), c.console) << c.mode;
    EXPECT_EQ(log_syslog.load(), c.sys) << c.mode;
  }
  log_console = 0;
  log_syslog = 0;
}

// The server waits for the next second and then starts a pass only when the daemon's clock shows a
// second it has not seen. Both must be the same clock: with time(), whose second turns with the kernel's
// tick a few milliseconds after the wall clock's, the wait ended while the clock still showed the old
// second, the pass came a second late, and a long pass was followed at once by the one it had
// missed: two samples of almost the same counters, the per-second traffic charts at 0 and then at
// twice the rate. Here, with the real clock, every wait ends in the next second.
TEST(ServerWait, TheWaitForTheNextSecondEndsInTheNextSecondOfTheDaemonsClock) {
  set_clock_source(nullptr);
  const int running = 0;
  time_t last = dash_time();
  for (int turn = 0; turn < 5; ++turn) {
    ASSERT_TRUE(sleep_unless_stopped(running, dash_time_to_next_second()));
    const time_t now = dash_time();
    EXPECT_EQ(now, last + 1) << "turn " << turn;
    last = now;
  }
}

}  // namespace

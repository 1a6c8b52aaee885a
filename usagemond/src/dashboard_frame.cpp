#include "dashboard_frame.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include "dashboard_log.h"
#include "dashboard_metrics.h"
#include "dashboard_monitors.h"
#include "dashboard_netdev.h"
#include "kvstore.h"

namespace usagemond {

// ---- clock and control block ------------------------------------------------------------------------

std::mutex ctl_mutex;
control_block ctl;
int dash_handle = -1;

namespace {

// Atomic because set_clock_source stores it without taking ctl_mutex.
std::atomic<clock_source> g_clock{nullptr};
int g_pid_fd = -1;  // under ctl_mutex
std::condition_variable g_wake;

cpu_snapshot g_cpu;  // under cpu_mutex

}  // namespace

namespace {
// The time of the pass under way (server thread), 0 between passes.
std::atomic<time_t> g_pass_time{0};
}  // namespace

time_t dash_time() {
  std::lock_guard<std::mutex> g(ctl_mutex);
  clock_source src = g_clock.load();
  if (src) return src();
  timespec ts;
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) return ::time(nullptr);
  return ts.tv_sec;
}

time_t pass_time() {
  const time_t t = g_pass_time.load();
  return t != 0 ? t : dash_time();
}

void set_clock_source(clock_source src) { g_clock.store(src); }

double dash_time_to_next_second() {
  std::lock_guard<std::mutex> g(ctl_mutex);
  timespec ts;
  if (g_clock.load() != nullptr || ::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0.0005;
  // At 0.25 s into a second this gives 0.7502: the rest of the second plus a small margin.
  return (1000000000 - ts.tv_nsec) / 1e9 + 0.0002;
}

void request_stop() {
  {
    std::lock_guard<std::mutex> g(ctl_mutex);
    // This asks for a stop of the daemon as a whole. The loops below do not look at run_state;
    // they end when server_state or query_state turns negative.
    ctl.run_state = -1;
    if (g_pid_fd >= 0) ::close(g_pid_fd);
    // Forgetting the descriptor keeps a second request from closing a number that may belong to
    // another file by then.
    g_pid_fd = -1;
  }
  g_wake.notify_all();
}

bool stop_requested() {
  std::lock_guard<std::mutex> g(ctl_mutex);
  return ctl.run_state < 0;
}

void set_pid_fd(int fd) {
  std::lock_guard<std::mutex> g(ctl_mutex);
  g_pid_fd = fd;
}

bool sleep_unless_stopped(const int& state, double seconds) {
  std::unique_lock<std::mutex> lk(ctl_mutex);
  auto dur =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  // The condition is tested before waiting, so a stop made earlier returns at once, and a wake-up
  // without a stop goes back to sleep. The wait uses the steady clock, so setting the wall clock
  // does not stretch it.
  return !g_wake.wait_for(lk, dur, [&] { return state < 0; });
}

void wake_sleepers() { g_wake.notify_all(); }

// ---- CPU snapshot -----------------------------------------------------------------------------------

std::mutex cpu_mutex;

cpu_snapshot cpu_snapshot_copy() {
  std::lock_guard<std::mutex> g(cpu_mutex);
  return g_cpu;
}

void cpu_snapshot_store(const cpu_snapshot& s) {
  std::lock_guard<std::mutex> g(cpu_mutex);
  g_cpu = s;
}

// ---- store helpers ----------------------------------------------------------------------------------

int store_int(int handle, unsigned key) {
  int v = 0;
  read_csman_int(handle, key, &v);
  return v;
}

void store_str(int handle, unsigned key, char* buf, int size) {
  buf[0] = '\0';
  if (read_csman(handle, key, buf, size, CSM_KIND_STR) < 0) buf[0] = '\0';
  // Cuts off a text that fills the buffer. size must be at least 1.
  buf[size - 1] = '\0';
}

void store_write_int(int handle, unsigned key, int value) { write_csman_int(handle, key, value); }

void write_start_code(int handle, int code) {
  if (store_int(handle, kDashboardLastMonitor) != 99) store_write_int(handle, kDashboardLastMonitor, code);
}

// ---- monitor table ----------------------------------------------------------------------------------

namespace {

struct monitor_row {
  const monitor_ops* ops;
  unsigned enable_key;
  unsigned view_key;
};

// In id order.
constexpr monitor_row kMonitorTemplate[kMonitorCount] = {
    {&cpu_usage_ops, 0x150783, 0x80150431},       {&mem_usage_ops, 0x150784, 0x80150432},
    {&wan_traffic_ops, 0x150785, 0x80150433},     {&bond_traffic_ops, 0x150786, 0x80150434},
    {&lan_traffic_ops, 0x150787, 0x80150435},     {&wifi_24g_traffic_ops, 0x150788, 0x80150436},
    {&wifi_5g_traffic_ops, 0x150789, 0x80150437}, {&aptraffic_ops, 0x15078A, 0x80150438},
    {&aptraffic_allap_ops, 0x15078B, 0x80150439}, {&current_traffic_ops, 0x150782, 0x80150430},
    {&sim_strquality_ops, 0x15078C, 0x8015043A},
};

monitor_keys* keys_of(scheduler& s, int id) {
  for (int j = 0; j < s.count; ++j)
    if (s.keys[j].id == id) return &s.keys[j];
  return nullptr;
}

}  // namespace

void load_monitor_table(scheduler& s) {
  s.count = kMonitorCount;
  for (int i = 0; i < kMonitorCount; ++i) {
    // Entries start as active although nothing has been initialised, so that the first
    // term_monitor_cb call in server_thread reaches their term callbacks.
    s.entries[i] = monitor_entry{i, 0, 0, 0, 1, 0, 8, kMonitorTemplate[i].ops};
    s.keys[i] = monitor_keys{i, 0, kMonitorTemplate[i].enable_key, kMonitorTemplate[i].view_key};
  }
}

void init_monitor_cb(scheduler& s, int id) {
  for (int i = 0; i < s.count; ++i) {
    monitor_entry& e = s.entries[i];
    if (e.id != id || e.ops->init == nullptr) continue;
    if (e.ops->init(s.handle) == 1) {
      DH_LOG("init_monitor_cb", "init_mc idx=%d", i);
      // Set only after a successful init; dashboard_loop passes over a monitor that is not active.
      e.active = 1;
    }
  }
}

// Stops one monitor or all of them. Inactive ones are skipped, so repeated calls do no further
// work, and a monitor whose term fails stays active.
void term_monitor_cb(scheduler& s, int id) {
  for (int i = 0; i < s.count; ++i) {
    monitor_entry& e = s.entries[i];
    if ((id != kAllMonitors && e.id != id) || e.active != 1 || e.ops->term == nullptr) continue;
    if (e.ops->term(s.handle) == 1) {
      if (monitor_keys* k = keys_of(s, e.id)) {
        // Drops a pending view request so that it does not carry over into the monitor's next
        // start.
        store_write_int(s.handle, k->view_key, 0);
        k->view_deadline = 0;
      }
      e.active = 0;
      DH_LOG("term_monitor_cb", "term_mc idx=%d", i);
    }
  }
}

void chk_dashboard_csid(scheduler& s) {
  if (store_int(s.handle, kDashboardEnable) != 1) {
    term_monitor_cb(s, kAllMonitors);
    return;
  }
  for (int i = 0; i < s.count; ++i) {
    monitor_entry& e = s.entries[i];
    monitor_keys* k = keys_of(s, e.id);
    if (k == nullptr) {
      DH_WARN("chk_dashboard_csid", "unknow csid");
      request_stop();
      continue;
    }
    e.enable = store_int(s.handle, k->enable_key);
    int view = store_int(s.handle, k->view_key);
    if (e.enable != e.enable_prev) {
      if (e.enable != 0)
        init_monitor_cb(s, e.id);
      else
        term_monitor_cb(s, e.id);
      e.enable_prev = e.enable;
    }
    if (e.enable == 1 && view > 0) {
      e.view = view;
      k->view_deadline = pass_time() + kViewLease;
      store_write_int(s.handle, k->view_key, 0);
    }
  }
  switch (store_int(s.handle, kDashboardLogMode)) {
    case 0:
      break;
    case 2:
      log_console = 1;
      log_syslog = 0;
      break;
    case 3:
      log_console = 0;
      log_syslog = 1;
      break;
    default:
      log_console = 0;
      log_syslog = 0;
      break;
  }
}

void dashboard_loop(scheduler& s) {
  time_t now = pass_time();
  for (int i = 0; i < s.count; ++i) {
    monitor_entry& e = s.entries[i];
    monitor_keys* k = keys_of(s, e.id);
    if (k != nullptr && k->view_deadline < now) e.view = 0;
    if (e.active != 1 || e.enable != 1) continue;
    if (e.ops->check != nullptr) {
      int c = e.check_count;
      e.check_count = c + 1;
      if (c > e.check_period) {
        e.check_count = 0;
        if (e.ops->check(s.handle) == 0) DH_LOG("dashboard_loop", "check callback fail(%d)", i);
      }
      if (e.active != 1 || e.enable != 1) continue;
    }
    if (e.ops->loop != nullptr && e.ops->loop(s.handle, e.view) == 0)
      DH_LOG("dashboard_loop", "loop callback fail(%d)", i);
  }
}

// ---- threads ----------------------------------------------------------------------------------------

int open_csman_retry() {
  int h = -1;
  for (int left = 3; left >= 0; --left) {
    h = open_csman(nullptr, 0);
    if (h >= 0) return h;
    DH_WARN("open_csman_retry", "Open CSMan For Thread Fail(%d), do retry", left);
    // No wait follows the last attempt, and a stop during a wait ends the retries with the
    // negative handle.
    if (left > 0 && !sleep_unless_stopped(ctl.server_state, 3)) break;
  }
  DH_WARN("open_csman_retry", "Open CSMan For Thread Fail");
  return h;
}

void server_pass(scheduler& s, pass_counters& c, time_t now) {
  g_pass_time.store(now);
  main_netdev_info();
  if (++c.alive >= 11) {
    c.alive = 0;
    main_netdev_alive();
  }
  if (++c.csid >= 6) {
    c.csid = 0;
    chk_dashboard_csid(s);
  }
  dashboard_loop(s);
  metrics_pass(s.handle, netdev.found);  // the same /proc/net/dev sample the monitors used
  g_pass_time.store(0);
}

void server_thread(scheduler& s) {
  int h = open_csman_retry();
  if (h < 0) {
    DH_WARN("server", "open_csman_retry() failed!\n");
    request_stop();
    return;
  }
  s.handle = h;
  dash_handle = h;
  {
    std::lock_guard<std::mutex> g(ctl_mutex);
    ctl.server_ready = 1;
  }
  term_monitor_cb(s, kAllMonitors);
  time_t last = 0;
  bool first = true;
  pass_counters counters;
  for (;;) {
    time_t now = dash_time();
    if (!first && now == last) {
      // Asleep until the second turns: one wake-up a second rather than two thousand.
      if (!sleep_unless_stopped(ctl.server_state, dash_time_to_next_second())) break;
      continue;
    }
    first = false;
    last = now;
    {
      std::lock_guard<std::mutex> g(ctl_mutex);
      ++ctl.server_beats;
      if (ctl.server_state < 0) break;
    }
    server_pass(s, counters, now);
  }
  close_csman(h);
  s.handle = -1;
  dash_handle = -1;
}

void query_thread() {
  time_t last = dash_time();
  time_t next = last + 2;
  for (;;) {
    if (!sleep_unless_stopped(ctl.query_state, 1)) return;
    {
      std::lock_guard<std::mutex> g(ctl_mutex);
      ++ctl.query_beats;
      if (ctl.query_state < 0) return;
    }
    time_t now = dash_time();
    long long d = static_cast<long long>(now) - static_cast<long long>(last);
    // Without this, a clock set back by an hour would leave next an hour ahead and the CPU figures
    // would stand still until then. The timers start afresh from the new time.
    if (d > 30 || d < -30) {
      DH_LOG("CheckTimer", "maybe sys time was changed??, now(%u), last(%u), diff(%d)",
             static_cast<unsigned>(now), static_cast<unsigned>(last), static_cast<int>(d));
      last = now;
      next = now + 3;
      continue;
    }
    // next is 3 seconds ahead and must be exceeded, so measurements are at least 4 seconds apart
    // by the clock; the first comes 3 seconds after the start.
    if (now > next) {
      next = now + 3;
      bool no_output = false;
      cpu_snapshot snap = query_cpu(&no_output);
      {
        std::lock_guard<std::mutex> g(ctl_mutex);
        // The query may take a while, so the stop is looked at again before its result is used.
        if (ctl.query_state < 0) return;
      }
      if (no_output) {
        DH_WARN("query", "error, popen returned null string, RESTART DAEMON!\n");
        request_stop();
      } else if (snap.valid == 1) {
        // An invalid result is dropped and the previous snapshot stays in use.
        cpu_snapshot_store(snap);
      }
      last = now;
    }
  }
}

}  // namespace usagemond

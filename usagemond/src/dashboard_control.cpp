#include "dashboard_control.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "kvstore.h"

namespace usagemond {

// ---- clock and control block ------------------------------------------------------------------------

std::mutex ctl_mutex;
control_block ctl;
int dash_handle = -1;

namespace {

std::atomic<clock_source> g_clock{nullptr};
int g_pid_fd = -1;  // under ctl_mutex
std::condition_variable g_wake;

cpu_snapshot g_cpu;  // under cpu_mutex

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

void set_pass_time(time_t now) { g_pass_time.store(now); }

void set_clock_source(clock_source src) { g_clock.store(src); }

double dash_time_to_next_second() {
  std::lock_guard<std::mutex> g(ctl_mutex);
  timespec ts;
  if (g_clock.load() != nullptr || ::clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0.0005;
  return (1000000000 - ts.tv_nsec) / 1e9 + 0.0002;
}

void request_stop() {
  {
    std::lock_guard<std::mutex> g(ctl_mutex);
    ctl.run_state = -1;
    if (g_pid_fd >= 0) ::close(g_pid_fd);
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

bool server_stopping() {
  std::lock_guard<std::mutex> g(ctl_mutex);
  return ctl.server_state < 0;
}

bool query_stopping() {
  std::lock_guard<std::mutex> g(ctl_mutex);
  return ctl.query_state < 0;
}

bool sleep_unless_stopped(const int& state, double seconds) {
  std::unique_lock<std::mutex> lk(ctl_mutex);
  auto dur =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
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
  buf[size - 1] = '\0';
}

void store_write_int(int handle, unsigned key, int value) { write_csman_int(handle, key, value); }

void write_start_code(int handle, int code) {
  if (store_int(handle, kDashboardLastMonitor) != 99) store_write_int(handle, kDashboardLastMonitor, code);
}

}  // namespace usagemond

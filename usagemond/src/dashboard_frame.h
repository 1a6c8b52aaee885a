// The daemon's frame: the control block shared by the three threads, the one clock, the CPU snapshot,
// the monitor table and the once-a-second scheduler that starts, stops and drives the monitors.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

namespace usagemond {

// ---- clock ------------------------------------------------------------------------------------------

// The daemon's only way to the wall clock (under ctl_mutex). Tests replace the source with their own.
// Without one it is CLOCK_REALTIME, the clock the server's wait for the next second is computed on:
// time() may come from a coarser clock that turns its second a little later, so a pass woken just
// after the turn would still read the old second.
using clock_source = time_t (*)();
time_t dash_time();
void set_clock_source(clock_source src);  // nullptr = CLOCK_REALTIME
// Seconds until the wall clock's next whole second (a little over, so dash_time has moved on by then);
// with a test's clock source, which has no fractions, a short poll interval instead.
double dash_time_to_next_second();

// One time per scheduler pass: the server reads the clock once as a pass starts and every monitor of
// that pass stamps its samples with it, so the monitors of one pass never straddle two seconds.
// Outside a pass (a monitor driven on its own, the other threads) it is dash_time().
time_t pass_time();

// ---- control block ----------------------------------------------------------------------------------

struct control_block {
  int run_state = 0;     // -1: the whole daemon is asked to stop
  int server_state = 0;  // -1: the server thread is asked to stop
  int server_beats = 0;  // one per scheduler pass
  int server_ready = 0;  // 1 once the server thread has its store handle (the watchdog counts from then)
  int query_state = 0;   // -1: the query thread is asked to stop
  int query_beats = 0;   // one per query-thread second
};

// Guards the control block and every clock read. Statically initialised: usable from the first line of
// main, never destroyed while a thread could still hold it.
extern std::mutex ctl_mutex;
extern control_block ctl;

// Sets run_state to -1 and closes the pid file descriptor (when open).
void request_stop();
bool stop_requested();
void set_pid_fd(int fd);

// ---- CPU snapshot -----------------------------------------------------------------------------------

struct cpu_snapshot {
  uint64_t valid = 0;  // 0: nothing measured yet
  int32_t all = -1, core0 = -1, core1 = -1, core2 = -1, core3 = -1, spare = -1;
};
static_assert(sizeof(cpu_snapshot) == 32);

extern std::mutex cpu_mutex;
cpu_snapshot cpu_snapshot_copy();
void cpu_snapshot_store(const cpu_snapshot& s);

// ---- configuration store helpers --------------------------------------------------------------------

// The server thread's handle (-1 when closed).
extern int dash_handle;

// Integer key; 0 when missing (the target is zeroed before the read).
int store_int(int handle, unsigned key);
// Text key of the store's string type into buf (size bytes, always terminated); empty when missing.
void store_str(int handle, unsigned key, char* buf, int size);
void store_write_int(int handle, unsigned key, int value);

inline constexpr unsigned kDashboardEnable = 0x150780;
inline constexpr unsigned kDashboardLogMode = 0x150781;
inline constexpr unsigned kDashboardLastMonitor = 0x8015043E;

// Writes a monitor's start code unless the key currently holds 99.
void write_start_code(int handle, int code);

// ---- monitor table ----------------------------------------------------------------------------------

// Every callback returns 1 for success, 0 for failure; nullptr = the monitor has no such operation.
struct monitor_ops {
  int (*init)(int handle);
  int (*check)(int handle);
  int (*term)(int handle);
  int (*loop)(int handle, int view);
  int (*write_sec)(int instance);
  int (*write_min)(int instance);
  int (*write_hour)(int instance);
  void (*spare1)();
  void (*spare2)();
  int (*export_ring)(int handle, int resolution);
};

struct monitor_entry {
  int id;
  int enable;
  int enable_prev;
  int view;
  int active;
  int check_count;
  int check_period;
  const monitor_ops* ops;
};

struct monitor_keys {
  int id;
  time_t view_deadline;
  unsigned enable_key;
  unsigned view_key;
};

inline constexpr int kMonitorCount = 11;
inline constexpr int kViewLease = 60;

// The working tables of one scheduler. A test builds one over its own operations.
struct scheduler {
  monitor_entry entries[kMonitorCount];
  monitor_keys keys[kMonitorCount];
  int count = kMonitorCount;
  int handle = -1;
};

// The daemon's eleven monitors, copied from the constant template.
void load_monitor_table(scheduler& s);

inline constexpr int kAllMonitors = -1;
void init_monitor_cb(scheduler& s, int id);
void term_monitor_cb(scheduler& s, int id);  // id or kAllMonitors
void chk_dashboard_csid(scheduler& s);
void dashboard_loop(scheduler& s);

// ---- threads ----------------------------------------------------------------------------------------

// Opens the store, retrying as the router's start-up needs (4 attempts, 3 s apart); handle or < 0.
int open_csman_retry();

// One scheduler pass at the time now: the /proc/net/dev sample (and, by their counters, the
// liveness scan and the key check), every monitor and the metrics file, all stamped with now.
struct pass_counters {
  int alive = 10, csid = 5;  // both jobs run on the first pass
};
void server_pass(scheduler& s, pass_counters& c, time_t now);

// Server thread body: opens the store, clears old files, runs the scheduler until asked to stop.
void server_thread(scheduler& s);
// Query thread body: runs the CPU tool every few seconds until asked to stop.
void query_thread();

// Sleeps up to `seconds` (fractions allowed), waking early when `state` (guarded by ctl_mutex) turns
// negative. Returns false when woken by the stop.
bool sleep_unless_stopped(const int& state, double seconds);
// Wakes every sleep_unless_stopped (after a state was changed).
void wake_sleepers();

}  // namespace usagemond

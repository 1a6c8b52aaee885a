// The daemon's control: the one clock and the time of the pass under way, the control block the three
// threads share and the stops they ask of each other, the CPU snapshot the query thread hands the
// server thread, and the store helpers every part reads the store with.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

#include "cellrouter/keys.h"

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
// The scheduler's side: the time of the pass it starts, 0 as it ends one.
void set_pass_time(time_t now);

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

// Whether the server thread, or the query thread, is asked to stop: the stop predicates the readers'
// tool runs take, so that they need nothing of the control block.
bool server_stopping();
bool query_stopping();

// Sleeps up to `seconds` (fractions allowed), waking early when `state` (guarded by ctl_mutex) turns
// negative. Returns false when woken by the stop.
bool sleep_unless_stopped(const int& state, double seconds);
// Wakes every sleep_unless_stopped (after a state was changed).
void wake_sleepers();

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

inline constexpr unsigned kDashboardEnable = CSID_DASHBOARD_ENABLE;
inline constexpr unsigned kDashboardLogMode = 0x150781;
inline constexpr unsigned kDashboardLastMonitor = 0x8015043E;

// Writes a monitor's start code unless the key currently holds 99.
void write_start_code(int handle, int code);

}  // namespace usagemond

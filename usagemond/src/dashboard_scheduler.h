// The once-a-second scheduler: the monitor table, the operations that start, stop and drive the
// monitors, and the pass, one table of steps (the /proc/net/dev sample, the alive list, the key check,
// the monitors, the metrics file) each run every so many passes.
#pragma once

#include <ctime>

#include "dashboard_control.h"

namespace usagemond {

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

// ---- the pass ---------------------------------------------------------------------------------------

struct pass_counters;

// One job of a pass, run on the first pass and then every `period` passes, in the table's order;
// `count` is its counter in pass_counters.
struct pass_step {
  int period;
  int pass_counters::*count;
  void (*run)(scheduler& s);
};

inline constexpr int kPassSteps = 5;
// The network sample (every pass: the monitors and the metrics file use it), the alive list (11), the
// key check (6), the monitors and the metrics file (every pass).
extern const pass_step kPassTable[kPassSteps];

// Passes counted per step since it last ran; a new set runs every step on its next pass (a test sets
// csid to 0 to leave the key check out of that pass).
struct pass_counters {
  int sample, alive, csid, monitors, metrics;
  pass_counters();
};

// One scheduler pass at the time now: every step that is due, all stamped with now.
void server_pass(scheduler& s, pass_counters& c, time_t now);

}  // namespace usagemond

/*
 * Drives the monitors from a table of timed steps. server_pass stamps the pass with its time and
 * runs the steps that are due, in table order. The key check copies store keys into the entries
 * and starts or ends monitors when a switch changes; dashboard_loop then calls the callbacks of
 * entries both active and enabled. Entries and their keys are two arrays joined by id, and
 * load_monitor_table fills both, so it comes before the first pass.
 */
#include "dashboard_scheduler.h"

#include "cellrouter/keys.h"
#include "dashboard_log.h"
#include "dashboard_metrics.h"
#include "dashboard_monitors.h"
#include "dashboard_netdev.h"

namespace usagemond {

// ---- monitor table ----------------------------------------------------------------------------------

namespace {

struct monitor_row {
  const monitor_ops* ops;
  unsigned enable_key;
  unsigned view_key;
};

// In id order.
constexpr monitor_row kMonitorTemplate[kMonitorCount] = {
    {&cpu_usage_ops, 0x150783, 0x80150431},
    {&mem_usage_ops, 0x150784, 0x80150432},
    {&wan_traffic_ops, 0x150785, 0x80150433},
    {&bond_traffic_ops, 0x150786, 0x80150434},
    {&lan_traffic_ops, 0x150787, 0x80150435},
    {&wifi_24g_traffic_ops, 0x150788, 0x80150436},
    {&wifi_5g_traffic_ops, 0x150789, 0x80150437},
    {&aptraffic_ops, 0x15078A, 0x80150438},
    {&aptraffic_allap_ops, 0x15078B, 0x80150439},
    {&current_traffic_ops, 0x150782, CSID_CURRENT_TRAFFIC_VIEW},
    {&sim_strquality_ops, 0x15078C, CSID_SIM_STRQUALITY_VIEW},
};

// Looks up by id, not position. On nullptr the key check asks the daemon to stop; the other
// callers just skip their key work.
monitor_keys* keys_of(scheduler& s, int id) {
  for (int j = 0; j < s.count; ++j)
    if (s.keys[j].id == id) return &s.keys[j];
  return nullptr;
}

}  // namespace

void load_monitor_table(scheduler& s) {
  s.count = kMonitorCount;
  for (int i = 0; i < kMonitorCount; ++i) {
    // active starts at 1 but enable at 0, so dashboard_loop skips the entry until a key check
    // finds its switch set, which then differs from enable_prev and calls init.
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
      e.active = 1;
    }
  }
}

// An entry stays active, with its view key untouched, unless its term callback exists and returns
// 1. Once active is 0, the repeated calls made while the dashboard is off pass it by.
void term_monitor_cb(scheduler& s, int id) {
  for (int i = 0; i < s.count; ++i) {
    monitor_entry& e = s.entries[i];
    if ((id != kAllMonitors && e.id != id) || e.active != 1 || e.ops->term == nullptr) continue;
    if (e.ops->term(s.handle) == 1) {
      if (monitor_keys* k = keys_of(s, e.id)) {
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
    // Writing 0 back consumes the request, so a viewer must set the key again to renew it. Taken
    // at time 1000, the view lasts through 1060 and dashboard_loop drops it at 1061.
    if (e.enable == 1 && view > 0) {
      e.view = view;
      k->view_deadline = pass_time() + kViewLease;
      store_write_int(s.handle, k->view_key, 0);
    }
  }
  // Mode 0 leaves both flags as they are; 1 and unlisted values turn both off.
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
      // The old count is compared: with a period of 8 it runs from 0 to 9, so the check comes on
      // every tenth pass.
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

// ---- the pass ---------------------------------------------------------------------------------------

namespace {

void sample_network(scheduler&) { main_netdev_info(); }
void list_alive(scheduler&) { main_netdev_alive(); }
// The same /proc/net/dev sample the monitors used.
void write_metrics(scheduler& s) { metrics_pass(s.handle, netdev.found); }

}  // namespace

// The key check precedes dashboard_loop so that a monitor switched on runs in the same pass.
const pass_step kPassTable[kPassSteps] = {
    {1, &pass_counters::sample, sample_network},    // /proc/net/dev
    {11, &pass_counters::alive, list_alive},        // the interfaces ifconfig lists
    {6, &pass_counters::csid, chk_dashboard_csid},  // switches, views, log mode
    {1, &pass_counters::monitors, dashboard_loop},
    {1, &pass_counters::metrics, write_metrics},
};

// One short of the period makes each step due at its first increment: the alive list goes from 10
// to 11 and runs.
pass_counters::pass_counters() {
  for (const pass_step& step : kPassTable) this->*step.count = step.period - 1;
}

void server_pass(scheduler& s, pass_counters& c, time_t now) {
  set_pass_time(now);
  for (const pass_step& step : kPassTable) {
    int& n = c.*step.count;
    if (++n < step.period) continue;
    n = 0;
    step.run(s);
  }
  set_pass_time(0);
}

}  // namespace usagemond

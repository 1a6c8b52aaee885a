// The metrics file: the router's load, interface counters and cellular state in the Prometheus text
// exposition format, rewritten on every scheduler pass while its switch key is on, so that a fleet's
// monitoring system can scrape each router's web server. The formatter is a pure function of what one
// pass gathered; the pass around it reads the store and /proc and publishes the file.
#pragma once

#include <cstdint>
#include <string>

#include "cellrouter/keys.h"
#include "dashboard_control.h"
#include "dashboard_netdev.h"

namespace usagemond {

// The switch: 1 writes the metrics file on every pass, anything else (or no key) removes it. Every key
// the router's components use lies in 0x00000000-0x00FFFFFF (settings) or 0x80000000-0x80FFFFFF
// (status); a key with 0x40 as its top byte is in neither half, so no component can ever mean this one.
inline constexpr unsigned kMetricsEnable = CSID_DASHBOARD_METRICS_ENABLE;

inline constexpr const char* kMetricsFile = "/tmp/dashboard/metrics.txt";
// ".txt": the router's web server labels it text/plain, the content type of the text format.
inline constexpr const char* kMetricsLink = "/usr/www/metrics.txt";

inline constexpr int kMetricsSims = 2;
inline constexpr int kCpuCores = 4;

// The cellular state of one SIM as the store holds it. A field that is not known stays at its "unknown"
// value and its line is left out of the file.
struct sim_metrics {
  bool alive = false;       // the SIM's state key is non-zero; nothing else is written otherwise
  int rssi = 0, rsrp = 0;   // dBm magnitudes (positive); 0 = unknown
  int rsrq = 0;             // dB magnitude (positive); 0 = unknown
  int rscp = 0;             // WCDMA RSCP, dBm magnitude (positive); 0 = unknown
  // SINR 0 dB is a real value, so the value alone cannot say "unknown": it is known with its key and
  // either a measured RSRP or, for the SIM in use, an access technology that has an SINR (LTE, its IoT
  // forms and NR), whether the RSRP came with it or not.
  bool sinr_known = false;
  int sinr = 0;             // dB
  bool serving = false;     // the SIM the modem-wide status below describes
  int64_t reg_state = -1;   // packet-domain registration <stat>; -1 = unknown
  int64_t technology = -1;  // access-technology code; -1 = unknown
  char technology_name[32] = {};
  char band[32] = {};
  char operator_name[32] = {};
};

struct metrics_input {
  cpu_snapshot cpu{};                                // percent per CPU; valid == 0 or a value < 0 = unknown
  int cpus = 0;                                      // cores the router has (0..4)
  int64_t mem_total = -1, mem_free = -1;             // bytes; -1 = unknown
  int64_t conntrack_count = -1, conntrack_max = -1;  // -1 = unknown
  const netdev_entry* netdev = nullptr;              // the pass's /proc/net/dev table ("" ends it)
  int netdev_count = 0;
  sim_metrics sim[kMetricsSims];
  char model[32] = {};
  char firmware[160] = {};
  // The module's temperature (°C, may be below 0), known while a modem is published.
  bool temperature_known = false;
  int temperature = 0;
  // Unix time (the router's clock, seconds) of the pass that wrote the file; -1 = unknown. A monitoring
  // system tells a file that is still served but no longer rewritten (the daemon gone) by this value no
  // longer changing: a comparison of changes, so a router clock that is off does not matter.
  int64_t written_at = -1;
};

// The text exposition of `in` into out (cleared first; its capacity is reused).
void format_metrics(const metrics_input& in, std::string& out);

// Escapes a label value for the text format (backslash, double quote, line feed), appended to out.
void append_label_value(std::string& out, const char* value);

// One pass: with the switch on, gathers the store's cellular state, CPU, memory and connection tracking
// and publishes the file with `found` (the pass's own /proc/net/dev table) as the interface counters;
// with it off, removes the file once. Called by the server thread after the monitors.
void metrics_pass(int handle, const netdev_entry (&found)[kNetdevMax]);

}  // namespace usagemond

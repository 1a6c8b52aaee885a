// The readers the monitors share: interface counters from /proc/net/dev, the list of interfaces that are
// up (from ifconfig), access-point traffic records, the CPU tool's summary, CPU count, memory and
// connection-tracking load. Every parser is a pure function of the bytes it is given; the readers
// around them fetch the bytes, log and keep the tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "dashboard_control.h"

namespace usagemond {

inline constexpr int kNetdevMax = 75;
inline constexpr int kIfNameSize = 16;

struct netdev_entry {
  char name[kIfNameSize];  // "" marks the end of the table
  uint64_t counters[16];   // /proc/net/dev order: rx bytes, packets, ...; tx bytes is counters[8]
};

inline constexpr int kRxBytes = 0;
inline constexpr int kTxBytes = 8;

struct netdev_tables {
  netdev_entry found[kNetdevMax];
  char alive[kNetdevMax][kIfNameSize];
};

// Server-thread tables, refreshed by main_netdev_info (every pass) and main_netdev_alive (every 11th).
extern netdev_tables netdev;

// ---- pure parsers -----------------------------------------------------------------------------------

struct netdev_parse_result {
  int stored = 0;           // entries kept
  bool short_file = false;  // fewer than the two heading lines
  bool overflow = false;    // more than kNetdevMax interfaces; the first ones are kept
  int bad_lines = 0;        // lines that are not a name and sixteen numbers
};
netdev_parse_result parse_proc_net_dev(std::string_view text, netdev_entry (&out)[kNetdevMax]);

struct alive_parse_result {
  int stored = 0;
  bool overflow = false;
};
// Output of `ifconfig | awk '/Link encap/{print $1}'`: one name a line; alias names (with ':') skipped.
alive_parse_result parse_alive_names(std::string_view text, char (&out)[kNetdevMax][kIfNameSize]);

struct ap_record {
  int64_t time;
  uint64_t total[3];   // total[2] is the access point's TxRx
  uint64_t g24[3][8];  // 2.4 GHz VAP 1..8: first values, second values, TxRx
  uint64_t g50[3][8];  // 5 GHz VAP 1..8
};
// The first line of an access-point agent's record; returns the number of values read (51 = whole).
int parse_ap_record(std::string_view line, ap_record& rec);

struct cpu_line {
  char name[8];
  int pct[10];  // integer parts of %usr ... %idle
};
// One "Average:" line of mpstat; the number of conversions (11 = whole).
int find_cpu_info(std::string_view line, cpu_line& out);

struct mpstat_parse_result {
  cpu_snapshot snap;              // valid = 1 when at least one CPU line was used
  int lines = 0;                  // output lines seen (0: the tool printed nothing)
  int unknown = 0;                // summary lines of CPUs the snapshot has no place for
  char unknown_names[4][8] = {};  // the first of them, for the log
  int bad = 0;                    // summary lines that did not parse
  int bad_count[4] = {};          // their conversion counts, for the log
};
mpstat_parse_result parse_mpstat(std::string_view output);

// Number of CPUs (0..4) from /proc/stat text.
int parse_cpu_count(std::string_view proc_stat);

// Used memory from /proc/meminfo text: kB, or percent of total; -1 (with *why set) on error.
enum mem_error { kMemOk = 0, kMemNoValues = 1, kMemNegative = 2 };
struct mem_detail {
  int why = kMemOk;
  unsigned long total = 0;  // kB
  long remain = 0;          // total - free, kB (negative when free exceeds total)
};
long parse_mem_usage(std::string_view meminfo, int as_percent, mem_detail* detail = nullptr);

// Connection-tracking load from nf_conntrack_max's text and netstat's line count text.
int netsession_percent(std::string_view max_text, std::string_view lines_text);

// ---- readers ----------------------------------------------------------------------------------------

void main_netdev_info();
void main_netdev_alive();
int netdev_is_alive(const char* name);
// Prefix match as the walkers need it ("*", "ra*"); -1 when none at or after `start`.
int netdev_lookup(int start, const char* pattern, const netdev_entry** entry);
// The entry whose name is exactly `name` (br1 never finds br10); nullptr when none.
const netdev_entry* netdev_find(const char* name);
int get_ap_traffic_info(const char* path, ap_record& rec);
// Access point n's record as read in this pass: the file is read at the first request of a pass, so the
// per-access-point and the all-access-point monitors share one read. 1 and the record, or 0.
int ap_traffic_this_pass(int n, ap_record& rec);
// Starts a new pass for ap_traffic_this_pass (called with main_netdev_info).
void ap_traffic_new_pass();
cpu_snapshot query_cpu(bool* no_output);
int get_proc_cpu_nr();
long get_mem_usage(int as_percent);
int get_netsession_usage();

// Whether whoever waits for a tool is asked to stop (nullptr: never).
using stop_predicate = bool (*)();

// Runs `command` with /bin/sh and collects its standard output (at most `cap` bytes). The child runs in
// its own process group; when `stop` says so while it runs (it is asked about every 100 ms), the group
// is ended. The child is always reaped. False when it could not be started.
bool run_capture(const char* command, char* out, int cap, int* len, stop_predicate stop);

}  // namespace usagemond

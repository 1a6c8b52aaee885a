// metrics: the Prometheus text exposition of one scheduler pass (see dashboard_metrics.h).
#include "dashboard_metrics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>

#include "cellrouter/keys.h"
#include "dashboard_log.h"
#include "dashboard_signal.h"
#include "kvstore.h"
#include "support/checks.h"
#include "support/files.h"

namespace usagemond {
namespace {

// The cellular state is read by the keys' names (cellrouter/keys.h). Signal values have one key per
// SIM (base + SIM index); the modem-wide status (registration, technology, band, operator, identity)
// describes the serving SIM.

// The cellular side stores an unknown signal answer (+CSQ: 99) as csq 0 with RSSI 85 (|2 * 99 - 113|);
// a real 85 dBm magnitude comes with csq 14.
constexpr int kUnknownRssi = 85;

void append(std::string& out, std::string_view s) { out.append(s.data(), s.size()); }

// The longest int64_t text is 20 characters with its sign, so 24 bytes always suffice and the
// error code of to_chars needs no check.
void append_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

void append_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// A percentage as a ratio of one: "0", "0.05", "0.37", "1" — exact decimal text, no floating point.
void append_percent_ratio(std::string& out, int pct) {
  if (pct <= 0) {
    out.push_back('0');
  } else if (pct >= 100) {
    out.push_back('1');
  } else {
    out.append("0.");
    // The tens digit is written even when it is 0, which keeps 5 apart from 50. The units digit is
    // left out when it is 0, so 40 becomes "0.4".
    out.push_back(static_cast<char>('0' + pct / 10));
    if (pct % 10 != 0) out.push_back(static_cast<char>('0' + pct % 10));
  }
}

void head(std::string& out, const char* name, const char* type, const char* help) {
  append(out, "# HELP ");
  append(out, name);
  out.push_back(' ');
  append(out, help);
  append(out, "\n# TYPE ");
  append(out, name);
  out.push_back(' ');
  append(out, type);
  out.push_back('\n');
}

// The label counts SIMs from 1 while the arrays count from 0: index 0 is printed as sim="1".
void sim_label(std::string& out, const char* name, int s) {
  append(out, name);
  append(out, "{sim=\"");
  append_int(out, s + 1);
  append(out, "\"} ");
}

// A text of the store is known when it is not empty and not the modem's "no value" text.
bool known_text(const char* s) { return s[0] != '\0' && std::strcmp(s, "N/A") != 0; }

struct netdev_counter {
  const char* name;
  const char* help;
  // The kernel lists eight receive counters and then eight transmit counters for an interface, so
  // 0 and 1 are received bytes and packets, 8 and 9 the sent ones.
  int index;  // into netdev_entry::counters
};
constexpr netdev_counter kNetdevCounters[] = {
    {"router_network_receive_bytes_total", "Bytes received on the interface.", 0},
    {"router_network_receive_packets_total", "Packets received on the interface.", 1},
    {"router_network_transmit_bytes_total", "Bytes sent on the interface.", 8},
    {"router_network_transmit_packets_total", "Packets sent on the interface.", 9},
};

// A signal quantity of the SIMs: the value printed is value(sim) when known(sim).
struct sim_gauge {
  const char* name;
  const char* help;
  bool negate;  // the store keeps a magnitude of a negative value
  // A pointer to member lets one loop in format_metrics serve the whole table. It fits only int
  // fields whose unknown value is 0, because that loop prints nothing but values above 0.
  int sim_metrics::*field;
};
constexpr sim_gauge kSimGauges[] = {
    {"router_cellular_rssi_dbm", "Received signal strength of the SIM's serving cell.", true,
     &sim_metrics::rssi},
    {"router_cellular_rsrp_dbm", "LTE reference signal received power.", true, &sim_metrics::rsrp},
    {"router_cellular_rsrq_db", "LTE reference signal received quality.", true, &sim_metrics::rsrq},
    {"router_cellular_rscp_dbm", "WCDMA received signal code power.", true, &sim_metrics::rscp},
};

// Access technologies (service_type) that have an SINR: LTE, Cat M1, Cat NB1, NR and E-UTRA-NR.
bool has_sinr(int64_t technology) {
  return technology == 7 || technology == 8 || technology == 9 || technology == 12 || technology == 13;
}

}  // namespace

// Looks at each input character once and never rescans the output, so a backslash added here is
// not escaped again: a"b becomes a\"b.
void append_label_value(std::string& out, const char* value) {
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c == '\\')
      append(out, "\\\\");
    else if (*c == '"')
      append(out, "\\\"");
    else if (*c == '\n')
      append(out, "\\n");
    else
      out.push_back(*c);
  }
}

void format_metrics(const metrics_input& in, std::string& out) {
  out.clear();

  // CPU: the CPU tool's last summary, all CPUs and each core the router has.
  const int32_t core[kCpuCores] = {in.cpu.core0, in.cpu.core1, in.cpu.core2, in.cpu.core3};
  bool any_cpu = in.cpu.valid != 0 && in.cpu.all >= 0;
  for (int i = 0; i < in.cpus && i < kCpuCores; ++i) any_cpu = any_cpu || (in.cpu.valid != 0 && core[i] >= 0);
  if (any_cpu) {
    head(out, "router_cpu_usage_ratio", "gauge", "Share of the CPU's time spent busy (1 = all of it).");
    if (in.cpu.all >= 0) {
      append(out, "router_cpu_usage_ratio{cpu=\"all\"} ");
      append_percent_ratio(out, in.cpu.all);
      out.push_back('\n');
    }
    for (int i = 0; i < in.cpus && i < kCpuCores; ++i) {
      if (core[i] < 0) continue;
      append(out, "router_cpu_usage_ratio{cpu=\"");
      append_int(out, i);
      append(out, "\"} ");
      append_percent_ratio(out, core[i]);
      out.push_back('\n');
    }
  }

  if (in.mem_total >= 0 && in.mem_free >= 0 && in.mem_free <= in.mem_total) {
    head(out, "router_memory_used_bytes", "gauge", "Memory in use (total less free).");
    append(out, "router_memory_used_bytes ");
    append_int(out, in.mem_total - in.mem_free);
    append(out, "\n");
    head(out, "router_memory_free_bytes", "gauge", "Memory not in use.");
    append(out, "router_memory_free_bytes ");
    append_int(out, in.mem_free);
    append(out, "\n");
  }

  if (in.netdev != nullptr && in.netdev_count > 0 && in.netdev[0].name[0] != '\0') {
    for (const netdev_counter& c : kNetdevCounters) {
      head(out, c.name, "counter", c.help);
      for (int i = 0; i < in.netdev_count && in.netdev[i].name[0] != '\0'; ++i) {
        append(out, c.name);
        append(out, "{interface=\"");
        append_label_value(out, in.netdev[i].name);
        append(out, "\"} ");
        append_uint(out, in.netdev[i].counters[c.index]);
        out.push_back('\n');
      }
    }
  }

  if (in.conntrack_count >= 0) {
    head(out, "router_conntrack_entries", "gauge", "Connections the connection tracker holds.");
    append(out, "router_conntrack_entries ");
    append_int(out, in.conntrack_count);
    out.push_back('\n');
  }
  if (in.conntrack_max >= 0) {
    head(out, "router_conntrack_entries_limit", "gauge", "Connections the connection tracker can hold.");
    append(out, "router_conntrack_entries_limit ");
    append_int(out, in.conntrack_max);
    out.push_back('\n');
  }

  // Cellular state, per SIM. A family's HELP/TYPE lines come only with at least one sample.
  auto any_sim = [&](auto known) {
    for (int s = 0; s < kMetricsSims; ++s)
      if (in.sim[s].alive && known(in.sim[s])) return true;
    return false;
  };
  for (const sim_gauge& g : kSimGauges) {
    auto known = [&](const sim_metrics& m) { return m.*(g.field) > 0; };
    if (!any_sim(known)) continue;
    head(out, g.name, "gauge", g.help);
    for (int s = 0; s < kMetricsSims; ++s) {
      const sim_metrics& m = in.sim[s];
      if (!m.alive || !known(m)) continue;
      sim_label(out, g.name, s);
      append_int(out, g.negate ? -static_cast<int64_t>(m.*(g.field)) : m.*(g.field));
      out.push_back('\n');
    }
  }
  auto sinr_known = [](const sim_metrics& m) { return m.sinr_known; };
  if (any_sim(sinr_known)) {
    head(out, "router_cellular_sinr_db", "gauge", "LTE signal to interference and noise ratio.");
    for (int s = 0; s < kMetricsSims; ++s)
      if (in.sim[s].alive && in.sim[s].sinr_known) {
        sim_label(out, "router_cellular_sinr_db", s);
        append_int(out, in.sim[s].sinr);
        out.push_back('\n');
      }
  }
  auto reg_known = [](const sim_metrics& m) { return m.serving && m.reg_state >= 0; };
  if (any_sim(reg_known)) {
    head(out, "router_cellular_registration_state", "gauge",
         "Packet-domain registration state (+CGREG/+CEREG stat: 1 home, 5 roaming, 2 searching, 3 denied).");
    for (int s = 0; s < kMetricsSims; ++s)
      if (in.sim[s].alive && reg_known(in.sim[s])) {
        sim_label(out, "router_cellular_registration_state", s);
        append_int(out, in.sim[s].reg_state);
        out.push_back('\n');
      }
  }
  auto tech_known = [](const sim_metrics& m) { return m.serving && m.technology >= 0; };
  if (any_sim(tech_known)) {
    head(out, "router_cellular_access_technology", "gauge",
         "Access technology code of the serving network (its name is a label of router_cellular_info).");
    for (int s = 0; s < kMetricsSims; ++s)
      if (in.sim[s].alive && tech_known(in.sim[s])) {
        sim_label(out, "router_cellular_access_technology", s);
        append_int(out, in.sim[s].technology);
        out.push_back('\n');
      }
  }
  auto info_known = [](const sim_metrics& m) {
    return m.serving && (known_text(m.operator_name) || known_text(m.band) || known_text(m.technology_name));
  };
  if (any_sim(info_known)) {
    head(out, "router_cellular_info", "gauge", "The serving network of the SIM, as labels; the value is 1.");
    for (int s = 0; s < kMetricsSims; ++s) {
      const sim_metrics& m = in.sim[s];
      if (!m.alive || !info_known(m)) continue;
      append(out, "router_cellular_info{sim=\"");
      append_int(out, s + 1);
      out.push_back('"');
      const struct {
        const char* label;
        const char* value;
      } labels[] = {{"operator", m.operator_name}, {"technology", m.technology_name}, {"band", m.band}};
      for (const auto& l : labels) {
        if (!known_text(l.value)) continue;
        out.push_back(',');
        append(out, l.label);
        append(out, "=\"");
        append_label_value(out, l.value);
        out.push_back('"');
      }
      append(out, "} 1\n");
    }
  }
  if (known_text(in.model) || known_text(in.firmware)) {
    head(out, "router_modem_info", "gauge",
         "The cellular modem's model and firmware, as labels; the value is 1.");
    append(out, "router_modem_info{");
    bool first = true;
    for (const auto& l : {std::pair{"model", in.model}, std::pair{"firmware", in.firmware}}) {
      if (!known_text(l.second)) continue;
      if (!first) out.push_back(',');
      first = false;
      append(out, l.first);
      append(out, "=\"");
      append_label_value(out, l.second);
      out.push_back('"');
    }
    append(out, "} 1\n");
  }
  if (in.temperature_known) {
    head(out, "router_modem_temperature_celsius", "gauge", "Temperature of the cellular module.");
    append(out, "router_modem_temperature_celsius ");
    append_int(out, in.temperature);
    out.push_back('\n');
  }
  if (in.written_at >= 0) {
    head(out, "router_metrics_written_timestamp_seconds", "gauge",
         "Unix time of the pass that wrote this file, by the router's clock.");
    append(out, "router_metrics_written_timestamp_seconds ");
    append_int(out, in.written_at);
    out.push_back('\n');
  }
}

namespace {

// Reads into a local and copies it only on success, so a missing key leaves the caller's value as
// it was.
bool store_has_int(int handle, unsigned key, int& value) {
  int v = 0;
  if (read_csman_int(handle, key, &v) != 0) return false;
  value = v;
  return true;
}

// A number file of /proc (one decimal and a line end); -1 when it cannot be read.
int64_t read_proc_number(const char* path, std::string& buf) {
  if (!support::read_small_file(path, buf, 64)) return -1;
  std::string_view s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  unsigned long long v = 0;
  // The limit is the largest int64_t. Without it a huge number could turn negative in the cast
  // below and be mistaken for the -1 that means unknown.
  if (!support::parse_decimal(s, 0x7FFFFFFFFFFFFFFFull, &v)) return -1;
  return static_cast<int64_t>(v);
}

void read_sims(int handle, metrics_input& in) {
  const int serving = serving_sim(handle);
  // One modem serves one SIM at a time: the modem-wide status describes the SIM in use.
  unsigned u = 0;
  if (serving >= 0) {
    sim_metrics& m = in.sim[serving];
    m.serving = true;
    if (read_csman_uint(handle, CSID_PS_REG_STAT, &u) == 0) m.reg_state = u;
    if (read_csman_uint(handle, CSID_SERVICE_TYPE, &u) == 0) m.technology = u;
    store_str(handle, CSID_SERVICE_NAME, m.technology_name, sizeof m.technology_name);
    // The code alone says nothing when no network was named.
    if (!known_text(m.technology_name)) m.technology = -1;
    store_str(handle, CSID_BAND_NAME, m.band, sizeof m.band);
    store_str(handle, CSID_OPERATOR_NAME, m.operator_name, sizeof m.operator_name);
    store_str(handle, CSID_MODEL_NAME, in.model, sizeof in.model);
    store_str(handle, CSID_FW_VERSION, in.firmware, sizeof in.firmware);
  }
  for (int s = 0; s < kMetricsSims; ++s) {
    sim_metrics& m = in.sim[s];
    const unsigned k = static_cast<unsigned>(s);
    int state = 0;
    m.alive = store_has_int(handle, kSimStateKey + k, state) && state != 0;
    if (!m.alive) continue;
    int v = 0;
    if (store_has_int(handle, CSID_RSSI + k, v) && v > 0) m.rssi = v;
    int csq = -1;
    if (s == 0 && m.rssi == kUnknownRssi && store_has_int(handle, CSID_CSQ, csq) && csq == 0) m.rssi = 0;
    m.rsrp = sim_rsrp(handle, s, serving);
    m.rscp = sim_rscp(handle, s, serving);
    if (store_has_int(handle, CSID_RSRQ + k, v) && v > 0) m.rsrq = v;
    // The technology code says which radio the SIM in use is on (see sim_metrics::sinr_known).
    const bool sinr_radio = m.serving && has_sinr(m.technology);
    if ((m.rsrp > 0 || sinr_radio) && store_has_int(handle, CSID_SINR + k, v)) {
      m.sinr_known = true;
      m.sinr = v;
    }
  }
  // The module's own temperature, while a modem is published, SIM or not (a power cycle clears the
  // model and zeroes the temperature key: that 0 is no reading).
  char model[sizeof in.model] = {};
  if (serving < 0) store_str(handle, CSID_MODEL_NAME, model, sizeof model);
  if (known_text(serving >= 0 ? in.model : model) && module_temperature(handle, &in.temperature))
    in.temperature_known = true;
}

// Kept between passes so that a pass allocates nothing once the strings have grown.
std::string g_text;
std::string g_read;
bool g_published = true;  // so that a file an earlier run left is removed when off
int g_cpus = -1;

void remove_file() {
  ::unlink(kMetricsFile);
  ::unlink(kMetricsLink);
  // Clearing the flag makes the removal happen once: later passes with the switch off find it
  // false and return without touching the file system.
  g_published = false;
}

}  // namespace

void metrics_pass(int handle, const netdev_entry (&found)[kNetdevMax]) {
  int on = 0;
  if (!store_has_int(handle, kMetricsEnable, on) || on != 1) {
    if (g_published) remove_file();
    return;
  }
  metrics_input in;
  in.cpu = cpu_snapshot_copy();
  if (g_cpus < 0) g_cpus = get_proc_cpu_nr();  // the router's cores do not change while it runs
  in.cpus = g_cpus;
  // MemTotal and MemFree of /proc/meminfo, as the memory monitor reads them: in a container that file
  // (not the kernel's sysinfo) tells the container's own memory, and the two must agree.
  if (support::read_small_file("/proc/meminfo", g_read, 256)) {
    mem_detail d;
    if (parse_mem_usage(g_read, 0, &d) >= 0) {
      in.mem_total = static_cast<int64_t>(d.total) * 1024;
      in.mem_free = (static_cast<int64_t>(d.total) - d.remain) * 1024;
    }
  }
  in.conntrack_count = read_proc_number("/proc/sys/net/netfilter/nf_conntrack_count", g_read);
  in.conntrack_max = read_proc_number("/proc/sys/net/netfilter/nf_conntrack_max", g_read);
  in.netdev = found;
  in.netdev_count = kNetdevMax;
  read_sims(handle, in);
  const time_t now = ::time(nullptr);
  if (now != static_cast<time_t>(-1)) in.written_at = static_cast<int64_t>(now);
  format_metrics(in, g_text);
  if (!support::replace_file(kMetricsFile, g_text, 0644)) {
    DH_WARN("metrics_pass", "cannot write %s: %s", kMetricsFile, std::strerror(errno));
    return;
  }
  g_published = true;
  struct stat st;
  if (::lstat(kMetricsLink, &st) != 0 && ::symlink(kMetricsFile, kMetricsLink) != 0 && errno != EEXIST)
    DH_WARN("metrics_pass", "cannot link %s: %s", kMetricsLink, std::strerror(errno));
}

}  // namespace usagemond

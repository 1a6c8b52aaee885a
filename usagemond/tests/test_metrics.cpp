// The metrics file's text: a whole pass written out by hand from the text format's rules, the values
// that are not known left out (never written as 0), label escaping, and every variant accepted by
// Prometheus' own checker (promtool, from the prometheus package; skipped with the reason without it).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dashboard_metrics.h"

using namespace usagemond;

namespace {

// Cuts a name longer than the field and still ends it with a null, so a test cannot write past the
// entry.
void set_name(netdev_entry& e, const char* name) { std::snprintf(e.name, sizeof e.name, "%s", name); }

// A router with two cores, two interfaces and SIM 1 on LTE.
metrics_input full_input(netdev_entry (&dev)[kNetdevMax]) {
  // The whole table is handed over with netdev_count = kNetdevMax, so the slots after the second
  // must be zeroed: their empty names are what marks them unused, and kFullText expects no lines
  // for them.
  std::memset(dev, 0, sizeof dev);
  set_name(dev[0], "lo");
  // Counter slots as the expected text reads them: 0 is bytes received, 1 packets received, 8
  // bytes sent, 9 packets sent.
  dev[0].counters[0] = 3267;
  dev[0].counters[1] = 29;
  dev[0].counters[8] = 3267;
  dev[0].counters[9] = 29;
  set_name(dev[1], "usbnet0");
  // These four values all differ, so a mix-up of direction or of bytes and packets shows in the
  // output; lo, with the same counts both ways, would hide a swapped direction.
  dev[1].counters[0] = 137556327;
  dev[1].counters[1] = 2859;
  dev[1].counters[8] = 124765;
  dev[1].counters[9] = 1728;
  metrics_input in;
  in.cpu.valid = 1;
  // CPU figures go in as percentages and come out as ratios: 37 becomes 0.37, 5 becomes 0.05 and
  // 100 becomes 1.
  in.cpu.all = 37;
  in.cpu.core0 = 5;
  in.cpu.core1 = 100;
  in.cpus = 2;
  // Used memory is not an input but total less free: 536870912 - 104857600 = 432013312, the number
  // in kFullText.
  in.mem_total = 512 * 1024 * 1024LL;
  in.mem_free = 100 * 1024 * 1024LL;
  in.conntrack_count = 12;
  in.conntrack_max = 65536;
  // The input only points at the caller's array, which is why the array is a parameter and not a
  // local: it must outlive every use of the returned input.
  in.netdev = dev;
  in.netdev_count = kNetdevMax;
  sim_metrics& s = in.sim[0];
  s.alive = true;
  s.serving = true;
  // Signal levels are held without their minus sign: 73, 95 and 11 are published as -73, -95 and
  // -11.
  s.rssi = 73;
  s.rsrp = 95;
  s.rsrq = 11;
  s.sinr_known = true;
  s.sinr = 0;  // 0 dB is a real SINR
  s.reg_state = 1;
  s.technology = 7;
  std::strcpy(s.technology_name, "LTE");
  std::strcpy(s.band, "Band 3");
  // The quotes in the name make the whole-pass comparison cover label escaping too.
  std::strcpy(s.operator_name, "Chunghwa \"CHT\"");
  std::strcpy(in.model, "EC25");
  std::strcpy(in.firmware, "EC25EFAR06A06M4G");
  in.written_at = 1798761600;  // 2027-01-01 00:00:00 UTC
  return in;
}

// Compared byte for byte, so a change to a help text, to the order of families or to number
// formatting has to be made here as well. Samples are grouped by metric and not by interface,
// because the text format wants all lines of one metric together under its HELP and TYPE.
const char* kFullText =
    "# HELP router_cpu_usage_ratio Share of the CPU's time spent busy (1 = all of it).\n"
    "# TYPE router_cpu_usage_ratio gauge\n"
    "router_cpu_usage_ratio{cpu=\"all\"} 0.37\n"
    "router_cpu_usage_ratio{cpu=\"0\"} 0.05\n"
    "router_cpu_usage_ratio{cpu=\"1\"} 1\n"
    "# HELP router_memory_used_bytes Memory in use (total less free).\n"
    "# TYPE router_memory_used_bytes gauge\n"
    "router_memory_used_bytes 432013312\n"
    "# HELP router_memory_free_bytes Memory not in use.\n"
    "# TYPE router_memory_free_bytes gauge\n"
    "router_memory_free_bytes 104857600\n"
    "# HELP router_network_receive_bytes_total Bytes received on the interface.\n"
    "# TYPE router_network_receive_bytes_total counter\n"
    "router_network_receive_bytes_total{interface=\"lo\"} 3267\n"
    "router_network_receive_bytes_total{interface=\"usbnet0\"} 137556327\n"
    "# HELP router_network_receive_packets_total Packets received on the interface.\n"
    "# TYPE router_network_receive_packets_total counter\n"
    "router_network_receive_packets_total{interface=\"lo\"} 29\n"
    "router_network_receive_packets_total{interface=\"usbnet0\"} 2859\n"
    "# HELP router_network_transmit_bytes_total Bytes sent on the interface.\n"
    "# TYPE router_network_transmit_bytes_total counter\n"
    "router_network_transmit_bytes_total{interface=\"lo\"} 3267\n"
    "router_network_transmit_bytes_total{interface=\"usbnet0\"} 124765\n"
    "# HELP router_network_transmit_packets_total Packets sent on the interface.\n"
    "# TYPE router_network_transmit_packets_total counter\n"
    "router_network_transmit_packets_total{interface=\"lo\"} 29\n"
    "router_network_transmit_packets_total{interface=\"usbnet0\"} 1728\n"
    "# HELP router_conntrack_entries Connections the connection tracker holds.\n"
    "# TYPE router_conntrack_entries gauge\n"
    "router_conntrack_entries 12\n"
    "# HELP router_conntrack_entries_limit Connections the connection tracker can hold.\n"
    "# TYPE router_conntrack_entries_limit gauge\n"
    "router_conntrack_entries_limit 65536\n"
    "# HELP router_cellular_rssi_dbm Received signal strength of the SIM's serving cell.\n"
    "# TYPE router_cellular_rssi_dbm gauge\n"
    "router_cellular_rssi_dbm{sim=\"1\"} -73\n"
    "# HELP router_cellular_rsrp_dbm LTE reference signal received power.\n"
    "# TYPE router_cellular_rsrp_dbm gauge\n"
    "router_cellular_rsrp_dbm{sim=\"1\"} -95\n"
    "# HELP router_cellular_rsrq_db LTE reference signal received quality.\n"
    "# TYPE router_cellular_rsrq_db gauge\n"
    "router_cellular_rsrq_db{sim=\"1\"} -11\n"
    "# HELP router_cellular_sinr_db LTE signal to interference and noise ratio.\n"
    "# TYPE router_cellular_sinr_db gauge\n"
    "router_cellular_sinr_db{sim=\"1\"} 0\n"
    "# HELP router_cellular_registration_state Packet-domain registration state (+CGREG/+CEREG stat: 1 "
    "home, 5 roaming, 2 searching, 3 denied).\n"
    "# TYPE router_cellular_registration_state gauge\n"
    "router_cellular_registration_state{sim=\"1\"} 1\n"
    "# HELP router_cellular_access_technology Access technology code of the serving network (its name is a "
    "label of router_cellular_info).\n"
    "# TYPE router_cellular_access_technology gauge\n"
    "router_cellular_access_technology{sim=\"1\"} 7\n"
    "# HELP router_cellular_info The serving network of the SIM, as labels; the value is 1.\n"
    "# TYPE router_cellular_info gauge\n"
    "router_cellular_info{sim=\"1\",operator=\"Chunghwa \\\"CHT\\\"\",technology=\"LTE\",band=\"Band 3\"} 1\n"
    "# HELP router_modem_info The cellular modem's model and firmware, as labels; the value is 1.\n"
    "# TYPE router_modem_info gauge\n"
    "router_modem_info{model=\"EC25\",firmware=\"EC25EFAR06A06M4G\"} 1\n"
    "# HELP router_metrics_written_timestamp_seconds Unix time of the pass that wrote this file, by the "
    "router's clock.\n"
    "# TYPE router_metrics_written_timestamp_seconds gauge\n"
    "router_metrics_written_timestamp_seconds 1798761600\n";

// promtool's verdict on a text: "" when it accepts it, its complaint otherwise; nullptr without promtool.
const char* kPromtool = "/usr/bin/promtool";

// The text goes through a temporary file because popen gives a pipe in one direction only, and
// that one is needed to read the checker's output.
std::string promtool_check(const std::string& text) {
  // Must be a writable array: mkstemp replaces the X's in place, and the resulting name is used
  // for the command and the unlink.
  char path[] = "/tmp/metrics_check_XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  // A short write counts as a failure too; otherwise the checker would judge a truncated text.
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ::close(fd);
    ::unlink(path);
    // Setup failures also return a non-empty text, so a caller expecting "" fails instead of
    // taking an unchecked text as accepted.
    return "write failed";
  }
  ::close(fd);
  // The pipe carries standard output only, so the error stream is merged into it to keep
  // complaints for the failure message.
  std::string cmd = std::string(kPromtool) + " check metrics < " + path + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[512];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // Closed only after the output was read to its end. The result is a wait status, not the bare
  // exit code (exit 1 shows as 256 on Linux), and -1 stands for a popen that failed.
  int status = p != nullptr ? ::pclose(p) : -1;
  ::unlink(path);
  if (status == 0) return "";
  return "status " + std::to_string(status) + ": " + out;
}

bool have_promtool() { return ::access(kPromtool, X_OK) == 0; }

TEST(MetricsText, AWholePassInTheTextFormat) {
  netdev_entry dev[kNetdevMax];
  metrics_input in = full_input(dev);
  std::string out;
  format_metrics(in, out);
  EXPECT_EQ(out, kFullText);
}

// Each case makes one value unknown; its lines (and its family's HELP/TYPE when it was the only
// sample) are gone, and no line of the family says 0 instead.
TEST(MetricsText, UnknownValuesAreLeftOut) {
  // The change is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* what;
    void (*change)(metrics_input&);
    // Searched for in the whole text, HELP and TYPE lines included, so a bare family name here
    // also demands that the family's header is gone.
    const char* gone;     // text that must not appear
    const char* remains;  // text that must still appear
  };
  // The trailing space in "router_conntrack_entries " keeps it from matching
  // router_conntrack_entries_limit, which must stay. What counts as unknown differs by field: RSSI
  // uses 0, SINR has its own flag because 0 is a real reading, and an "N/A" band drops just that
  // label, not the sample.
  const Case cases[] = {
      {"CPU tool not run yet", [](metrics_input& in) { in.cpu.valid = 0; }, "router_cpu_usage_ratio",
       "router_memory_used_bytes "},
      {"one core unknown", [](metrics_input& in) { in.cpu.core1 = -1; }, "cpu=\"1\"", "cpu=\"0\"} 0.05"},
      {"meminfo unreadable", [](metrics_input& in) { in.mem_total = -1; }, "router_memory_",
       "router_cpu_usage_ratio{cpu=\"all\"}"},
      {"no conntrack count", [](metrics_input& in) { in.conntrack_count = -1; }, "router_conntrack_entries ",
       "router_conntrack_entries_limit 65536"},
      {"RSSI 0 (modem gone)", [](metrics_input& in) { in.sim[0].rssi = 0; }, "router_cellular_rssi_dbm",
       "router_cellular_rsrp_dbm{sim=\"1\"} -95"},
      {"no SINR measured", [](metrics_input& in) { in.sim[0].sinr_known = false; }, "router_cellular_sinr_db",
       "router_cellular_rsrq_db{sim=\"1\"} -11"},
      {"SIM not up", [](metrics_input& in) { in.sim[0].alive = false; }, "router_cellular_",
       "router_modem_info{model=\"EC25\""},
      {"no registration state", [](metrics_input& in) { in.sim[0].reg_state = -1; },
       "router_cellular_registration_state", "router_cellular_access_technology{sim=\"1\"} 7"},
      {"band N/A", [](metrics_input& in) { std::strcpy(in.sim[0].band, "N/A"); },
       "band=", "technology=\"LTE\"} 1"},
      {"no firmware", [](metrics_input& in) { in.firmware[0] = '\0'; },
       "firmware=", "router_modem_info{model=\"EC25\"} 1"},
      {"no interfaces", [](metrics_input& in) { in.netdev = nullptr; }, "router_network_",
       "router_conntrack_entries 12"},
      {"no clock", [](metrics_input& in) { in.written_at = -1; }, "router_metrics_written",
       "router_modem_info{model=\"EC25\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built afresh for each case, so one case's change cannot leak into the next.
    netdev_entry dev[kNetdevMax];
    metrics_input in = full_input(dev);
    c.change(in);
    std::string out;
    format_metrics(in, out);
    EXPECT_EQ(out.find(c.gone), std::string::npos) << out;
    // Without this check an empty output would pass, since it contains none of the unwanted text
    // either.
    EXPECT_NE(out.find(c.remains), std::string::npos) << out;
    // Without the tool the text checks above still count; only this extra check is left out.
    if (have_promtool()) {
      EXPECT_EQ(promtool_check(out), "");
    }
  }
}

// SIM 2 is given just alive and an RSSI, so that is the one signal line expected for it.
TEST(MetricsText, SecondSimGetsItsOwnSignalLinesButTheModemWideStatusOnlyOnce) {
  netdev_entry dev[kNetdevMax];
  metrics_input in = full_input(dev);
  in.sim[1].alive = true;
  in.sim[1].rssi = 81;
  std::string out;
  format_metrics(in, out);
  // Both lines are searched as one string, so they must also be neighbours, with no second header
  // between them.
  EXPECT_NE(out.find("router_cellular_rssi_dbm{sim=\"1\"} -73\nrouter_cellular_rssi_dbm{sim=\"2\"} -81\n"),
            std::string::npos);
  EXPECT_EQ(out.find("router_cellular_rsrp_dbm{sim=\"2\"}"), std::string::npos);
  EXPECT_EQ(out.find("registration_state{sim=\"2\"}"), std::string::npos);
}

TEST(MetricsText, LabelValuesAreEscaped) {
  std::string out;
  // Backslash, quote and newline each become two characters, so 7 characters turn into 10. A raw
  // newline would end the sample's line in the middle of the label.
  append_label_value(out, "a\\b\"c\nd");
  EXPECT_EQ(out, "a\\\\b\\\"c\\nd");
}

TEST(MetricsText, NothingKnownGivesAnEmptyFile) {
  metrics_input in;
  // Starts non-empty to show that format_metrics replaces the string's old content and does not
  // append to it.
  std::string out = "old";
  format_metrics(in, out);
  EXPECT_EQ(out, "");
}

TEST(MetricsText, PromtoolAcceptsTheWholePass) {
  // The skip also leaves the test function, so nothing below runs without the tool.
  if (!have_promtool()) GTEST_SKIP() << kPromtool << " missing (scripts/install-deps --prometheus)";
  netdev_entry dev[kNetdevMax];
  metrics_input in = full_input(dev);
  std::string out;
  format_metrics(in, out);
  EXPECT_EQ(promtool_check(out), "");
  // And the checker is not a yes-sayer: a counter without its _total suffix is refused.
  EXPECT_NE(promtool_check("# HELP x_bytes b\n# TYPE x_bytes counter\nx_bytes 1\n"), "");
}

}  // namespace

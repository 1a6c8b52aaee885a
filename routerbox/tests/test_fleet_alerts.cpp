// Alerts of a fleet on the real engines: three routers in boxes split over two regional Prometheus
// servers (scraping every 2 s, evaluating the shipped rules with short `for:` durations) federated into
// a global one, Alertmanager beside them, and this test's webhook receiver recording what Alertmanager
// delivers. One router's signal drops through its simulator's control FIFO: the weak-signal alert
// reaches the webhook within the rule's `for:` plus two scrape intervals, names that router only, and is
// resolved once the signal is back; the global server's summary shows it. Then one router's box is
// stopped: the router-down alert fires for it alone. Skipped, with the reason, without Debian's
// prometheus and prometheus-alertmanager (scripts/install-deps --prometheus).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "routerbox/fleet.h"
#include "routerbox/jsonread.h"
#include "testsupport/process.h"

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInterval = 2;  // seconds: scrapes, Alertmanager's group interval
constexpr int kFor = 6;       // seconds: every rule's `for:` in the test's copy of the rules
// Rules are evaluated every second: a sample scraped is seen by the next evaluation within a second, so
// an alert fires within the scrape interval (the sample's age), that second and `for:` of the change,
// inside the budget of `for:` plus two scrape intervals even when the phases are at their worst.
constexpr int kEvaluation = 1;

// A router's configuration before the cellular host starts: one SIM, in slot A.
constexpr const char* kSeed =
    "0x001E4000 uint 0\n"
    "0x801E7560 uint 1\n"
    "0x001E7020 uint 1\n"
    "0x001E7070 uint 5\n";

std::string source(const std::string& rel) { return std::string(CELLROUTER_SOURCE_DIR) + "/" + rel; }

// Routers whose networks are good on every measure (RSSI and, on LTE, RSRP), so that only the one
// whose signal the test drops is weak. ep06 is on WCDMA, where +CSQ (RSSI) is the signal.
struct Router {
  const char* name;
  const char* profile;
  const char* scenario;
};
const Router kRouters[] = {
    {"au", "2C7C:0125", "EC25-AU_lte.scn"},     // region1; RSSI -61, RSRP -89
    {"mc7455", "1199:9071", "MC7455_lte.scn"},  // region2; RSSI -75, RSRP -103
    {"ep06", "2C7C:0306", "EP06-E_wcdma.scn"},  // region2
};

// The shipped rules with every `for:` cut to kFor seconds, so the test takes seconds, not minutes;
// the expressions are the shipped ones.
std::string short_rules(const std::string& dir) {
  std::ifstream in(source("routerbox/prometheus/cellrouter-alerts.yml"));
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text =
      std::regex_replace(ss.str(), std::regex("for: [0-9]+[smh]"), "for: " + std::to_string(kFor) + "s");
  const std::string path = dir + "/rules.yml";
  std::ofstream(path) << text;
  return path;
}

// One alert of a webhook notification.
struct Delivered {
  Clock::time_point at;
  std::string status, alertname, router, region, severity, summary;
};

std::vector<Delivered> delivered(const routerbox::WebhookReceiver& hook) {
  std::vector<Delivered> out;
  for (const auto& post : hook.posts()) {
    routerbox::JsonValue doc;
    if (!routerbox::parse_json(post.body, doc)) {
      ADD_FAILURE() << "not JSON: " << post.body;
      continue;
    }
    const routerbox::JsonValue* alerts = doc.get("alerts");
    if (alerts == nullptr) continue;
    for (const routerbox::JsonValue& a : alerts->items) {
      const routerbox::JsonValue* l = a.get("labels");
      const routerbox::JsonValue* n = a.get("annotations");
      if (l == nullptr || n == nullptr) continue;
      out.push_back({post.at, a.str("status"), l->str("alertname"), l->str("router"), l->str("region"),
                     l->str("severity"), n->str("summary")});
    }
  }
  return out;
}

template <class Ok>
bool wait_for(Ok ok, double seconds, int step_ms = 100) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (ok()) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
}

std::string rssi_line(const std::string& metrics) {
  std::smatch m;
  return std::regex_search(metrics, m, std::regex("router_cellular_rssi_dbm\\{sim=\"1\"\\} (-?[0-9]+)"))
             ? m[1].str()
             : "";
}

bool process_gone(int pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

TEST(FleetAlerts, WeakSignalAndRouterDownReachTheWebhookThroughFederatedPrometheus) {
  for (const char* bin : {routerbox::Prometheus::kBinary, routerbox::Alertmanager::kBinary})
    if (::access(bin, X_OK) != 0) GTEST_SKIP() << bin << " missing (scripts/install-deps --prometheus)";
  char dir[] = "/tmp/fleet_alerts_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string rules = short_rules(dir);

  routerbox::WebhookReceiver hook;
  const int am_port = routerbox::free_loopback_port();
  ASSERT_GT(am_port, 0);
  auto am = std::make_unique<routerbox::Alertmanager>(routerbox::alertmanager_config(hook.port(), kInterval),
                                                      am_port);
  const int am_pid = am->pid();

  routerbox::FleetOptions opts;
  for (const Router& r : kRouters)
    opts.routers.push_back(
        {r.name, {r.profile, source(std::string("routerbox/scenarios/") + r.scenario)}, kSeed});
  routerbox::Fleet fleet{opts};
  ASSERT_EQ(fleet.size(), 3u);

  // Region 1 scrapes router 0, region 2 routers 1 and 2; both evaluate the rules and send to Alertmanager.
  std::vector<std::unique_ptr<routerbox::Prometheus>> regional;
  std::vector<int> ports;
  const std::vector<std::string> regions = {"region1", "region2"};
  const size_t split[] = {0, 1, 3};
  for (size_t r = 0; r < 2; ++r) {
    routerbox::ServerSettings s;
    s.interval = kInterval;
    s.evaluation_interval = kEvaluation;
    s.rule_files = {rules};
    s.alertmanager_port = am_port;
    s.region = regions[r];
    const int port = routerbox::free_loopback_port();
    ASSERT_GT(port, 0);
    regional.push_back(std::make_unique<routerbox::Prometheus>(
        fleet.scrape_config(s, split[r], split[r + 1] - split[r]), port));
    ports.push_back(port);
  }
  routerbox::ServerSettings g;
  g.interval = kInterval;
  const int global_port = routerbox::free_loopback_port();
  ASSERT_GT(global_port, 0);
  const std::string global_config = routerbox::federation_config(ports, regions, g);
  EXPECT_THAT(global_config, HasSubstr("metrics_path: /federate"));
  EXPECT_THAT(global_config, HasSubstr("honor_labels: true"));
  routerbox::Prometheus global(global_config, global_port);

  // Every router's RSSI reaches the global server, with its region.
  auto rssi_by_router = [&] {
    std::vector<routerbox::PromSample> v;
    routerbox::query_vector(global_port, "router_cellular_rssi_dbm", v);
    std::map<std::string, std::string> out;
    for (const auto& s : v)
      out[s.labels.at("router")] = s.labels.count("region") ? s.labels.at("region") : "";
    return out;
  };
  const std::map<std::string, std::string> want_regions = {
      {"au", "region1"}, {"mc7455", "region2"}, {"ep06", "region2"}};
  EXPECT_TRUE(wait_for([&] { return rssi_by_router() == want_regions; }, 45, 500));
  EXPECT_EQ(rssi_by_router(), want_regions);

  // ep06's signal drops to +CSQ 5 (-113 + 2 * 5 = -103 dBm). The clock starts when the router's own
  // metrics file (as its web server serves it to Prometheus) shows it.
  const routerbox::Box& ep06 = fleet.box(2);
  auto set_csq = [&](int csq) {
    return ep06
        .sh("f=/var/run/modemsim-1-1.ctl; [ -p $f ] && timeout 2 sh -c \"echo 'set csq=" +
            std::to_string(csq) + ",99' > $f\"")
        .status;
  };
  auto file_rssi = [&] {
    std::string text;
    routerbox::loopback_get(fleet.port(2), routerbox::kMetricsPath, text, 2000);
    return rssi_line(text);
  };
  ASSERT_EQ(set_csq(5), 0);
  ASSERT_TRUE(wait_for([&] { return file_rssi() == "-103"; }, 20)) << file_rssi();
  const auto dropped = Clock::now();

  auto weak_for = [&](const std::string& status) {
    std::vector<Delivered> out;
    for (const Delivered& d : delivered(hook))
      if (d.alertname == "CellularSignalWeak" && d.status == status) out.push_back(d);
    return out;
  };
  const double budget = kFor + 2 * kInterval;
  EXPECT_TRUE(wait_for([&] { return !weak_for("firing").empty(); }, budget + 10));
  std::vector<Delivered> fired = weak_for("firing");
  ASSERT_FALSE(fired.empty()) << "no weak-signal alert delivered";
  const double took = std::chrono::duration<double>(fired.front().at - dropped).count();
  std::printf("weak-signal alert delivered %.1f s after the file showed the drop (budget %.0f s)\n", took,
              budget);
  EXPECT_LE(took, budget);
  EXPECT_EQ(fired.front().router, "ep06");
  EXPECT_EQ(fired.front().region, "region2");
  EXPECT_EQ(fired.front().severity, "warning");
  EXPECT_EQ(fired.front().summary, "Router ep06: weak cellular signal on SIM 1 (RSSI -103 dBm, below -95)");

  // The global server's summary: ep06 weak, registered, its model, with the alert; the others without.
  std::vector<routerbox::RouterStatus> status;
  auto ep06_alerted = [&] {
    if (!routerbox::fleet_status(global_port, status)) return false;
    for (const auto& r : status)
      if (r.name == "ep06")
        return std::find(r.alerts.begin(), r.alerts.end(), "CellularSignalWeak") != r.alerts.end();
    return false;
  };
  EXPECT_TRUE(wait_for(ep06_alerted, 20, 500));
  ASSERT_EQ(status.size(), 3u) << routerbox::format_status(status);
  for (const auto& r : status) {
    SCOPED_TRACE(routerbox::format_status(status));
    EXPECT_TRUE(r.up) << r.name;
    EXPECT_EQ(r.registration, 1) << r.name;
    EXPECT_TRUE(r.has_rssi) << r.name;
    EXPECT_FALSE(r.model.empty()) << r.name;
    const bool weak = std::find(r.alerts.begin(), r.alerts.end(), "CellularSignalWeak") != r.alerts.end();
    EXPECT_EQ(weak, r.name == "ep06") << r.name;
  }
  for (const auto& r : status)
    if (r.name == "ep06") {
      EXPECT_EQ(r.model, "EP06");
      EXPECT_EQ(r.rssi, -103.0);
      EXPECT_EQ(r.region, "region2");
      EXPECT_EQ(r.technology, "WCDMA");
    }

  // The signal comes back (+CSQ 26, -61 dBm): the alert is resolved.
  ASSERT_EQ(set_csq(26), 0);
  EXPECT_TRUE(wait_for([&] { return !weak_for("resolved").empty(); }, kFor + 6 * kInterval + 10));
  const std::vector<Delivered> resolved = weak_for("resolved");
  ASSERT_FALSE(resolved.empty()) << "the weak-signal alert was not resolved";
  EXPECT_EQ(resolved.front().router, "ep06");
  // Nothing but ep06 was ever weak.
  for (const Delivered& d : weak_for("firing")) EXPECT_EQ(d.router, "ep06");

  // Router au's box ends (power off): router-down fires for it, and for no other router.
  fleet.stop(0);
  auto down = [&] {
    std::set<std::string> out;
    for (const Delivered& d : delivered(hook))
      if (d.alertname == "RouterDown" && d.status == "firing") out.insert(d.router);
    return out;
  };
  EXPECT_TRUE(wait_for([&] { return !down().empty(); }, kFor + 2 * kInterval + 10));
  // Two more evaluations: an alert for another router would have come by now.
  std::this_thread::sleep_for(std::chrono::seconds(2 * kInterval));
  EXPECT_EQ(down(), (std::set<std::string>{"au"}));
  for (const Delivered& d : delivered(hook))
    if (d.alertname == "RouterDown" && d.router == "au") {
      EXPECT_EQ(d.severity, "critical");
      EXPECT_EQ(d.summary, "Router au is down: its metrics could not be scraped for 5 minutes");
    }
  // The global server sees it down too.
  EXPECT_TRUE(wait_for(
      [&] {
        if (!routerbox::fleet_status(global_port, status)) return false;
        for (const auto& r : status)
          if (r.name == "au") return !r.up;
        return false;
      },
      10, 500))
      << routerbox::format_status(status);

  EXPECT_TRUE(global.stop());
  for (auto& p : regional) EXPECT_TRUE(p->stop());
  EXPECT_TRUE(am->stop());
  am.reset();
  EXPECT_TRUE(process_gone(am_pid));
  std::filesystem::remove_all(dir);
}

// Bad usage of `routerbox fleet` is one line naming the bad value, exit status 2, and starts nothing.
TEST(FleetTool, BadUsageIsOneLineAndExitsTwo) {
  const std::vector<std::vector<std::string>> rows = {
      {"--count", "0"},
      {"--count", "1001"},
      {"--count", "ten"},
      {"--modem", "EC25-E:flying"},  // no such state
      {"--modem", "nonsense"},
      {"--regions", "2"},  // regions without Prometheus
      {"--alertmanager"},  // Alertmanager without Prometheus
      {"--prometheus", "0", "--regions", "1"},
      {"--prometheus", "0", "--regions", "17"},
      {"--prometheus", "0", "--regions", "3", "--modem", "EC25-E"},  // more regions than routers
      {"--prometheus", "0", "--rules", "/nonexistent/rules.yml"},
      {"--prometheus", "65536"},
      {"--interval", "0"},
      {"--status", "1", "--count", "2"},  // the summary takes nothing else
      {"--frobnicate"},
      {"--seconds"},
      {"--list", "/nonexistent/fleet.list"},
      {"--list", "@bad-line"},   // one word
      {"--list", "@bad-name"},   // a character a name cannot have
      {"--list", "@twice"},      // a name given twice
      {"--list", "@bad-modem"},  // a state the modem has no scenario for
  };
  // The list files of the rows above that name one ("@NAME").
  char dir[] = "/tmp/fleet_usage_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::map<std::string, std::string> lists = {
      {"@bad-line", "# a comment\nr1\n"},
      {"@bad-name", "r/1 EC25-E\n"},
      {"@twice", "r1 EC25-E\n\nr1 MC7455\n"},
      {"@bad-modem", "r1 EC25-E:flying\n"},
  };
  for (const auto& [name, text] : lists) std::ofstream(std::string(dir) + "/" + name.substr(1)) << text;
  for (const auto& args : rows) {
    std::vector<std::string> argv = {ROUTERBOX_TOOL, "fleet"};
    for (const std::string& a : args) argv.push_back(a[0] == '@' ? std::string(dir) + "/" + a.substr(1) : a);
    const testsupport::Ran r = testsupport::run_to_end(argv, nullptr, nullptr);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args) << r.err;
    EXPECT_THAT(r.err, ::testing::MatchesRegex("routerbox fleet: [^\n]*; see routerbox fleet --help\n"))
        << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
  }
  // Help wherever it stands, even as an option's value.
  const testsupport::Ran h =
      testsupport::run_to_end({ROUTERBOX_TOOL, "fleet", "--count", "--help"}, nullptr, nullptr);
  EXPECT_EQ(h.status, 0);
  EXPECT_THAT(h.out, HasSubstr("--alertmanager"));
  EXPECT_THAT(h.out, HasSubstr("--status PORT"));
  std::filesystem::remove_all(dir);
}

// The tool as an operator runs it, on a list of routers: `routerbox fleet --prometheus 0 --alertmanager`
// prints the notifications its webhook gets, and `routerbox fleet --status PORT` the summary from the
// server's query API. One router, registered, sends nothing over its cellular WAN: with the test's short
// `for:` the no-WAN-traffic alert comes within seconds.
TEST(FleetAlerts, TheToolPrintsTheNotificationsAndTheSummary) {
  for (const char* bin : {routerbox::Prometheus::kBinary, routerbox::Alertmanager::kBinary})
    if (::access(bin, X_OK) != 0) GTEST_SKIP() << bin << " missing (scripts/install-deps --prometheus)";
  char dir[] = "/tmp/fleet_tool_alerts_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string rules = short_rules(dir);
  const std::string log = std::string(dir) + "/fleet.log";
  const std::string list = std::string(dir) + "/fleet.list";
  std::ofstream(list) << "# one router, on Telstra\nedge-au  EC25-AU:lte\n";
  testsupport::Process tool({ROUTERBOX_TOOL, "fleet", "--list", list, "--prometheus", "0", "--alertmanager",
                             "--rules", rules, "--interval", "1", "--seconds", "120"},
                            log);
  auto text = [&] {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  EXPECT_TRUE(wait_for(
      [&] { return text().find("alert firing CellularNoWanTraffic edge-au") != std::string::npos; }, 60, 500))
      << text();
  EXPECT_THAT(text(),
              HasSubstr("routerbox fleet: alert firing CellularNoWanTraffic edge-au: Router edge-au is "
                        "registered but received nothing on its cellular WAN for 30 minutes\n"));
  std::smatch m;
  const std::string t = text();
  ASSERT_TRUE(std::regex_search(t, m, std::regex("the summary: routerbox fleet --status ([0-9]+)\n"))) << t;
  const testsupport::Ran st =
      testsupport::run_to_end({ROUTERBOX_TOOL, "fleet", "--status", m[1]}, nullptr, nullptr);
  EXPECT_EQ(st.status, 0) << st.err;
  EXPECT_THAT(st.out, ::testing::StartsWith("ROUTER "));
  EXPECT_THAT(st.out,
              ::testing::ContainsRegex("\nedge-au +- +yes +EC25 +home +LTE +-61 .*CellularNoWanTraffic"));
  // Ctrl-C: everything ends, and the tool says so.
  EXPECT_EQ(tool.stop(SIGINT, std::chrono::seconds(60)), 0);
  EXPECT_THAT(text(), HasSubstr("routerbox fleet: stopping\n"));
  // A summary from nothing listening is an error, not an empty table.
  const int nobody = routerbox::free_loopback_port();
  const testsupport::Ran none = testsupport::run_to_end(
      {ROUTERBOX_TOOL, "fleet", "--status", std::to_string(nobody)}, nullptr, nullptr);
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("no answer from 127.0.0.1:"));
  std::filesystem::remove_all(dir);
}

}  // namespace

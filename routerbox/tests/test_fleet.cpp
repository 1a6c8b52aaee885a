// A fleet watched by the real Prometheus: three routers in boxes with different modems and scenarios,
// each publishing its metrics file through its web server on the workstation's loopback, Prometheus
// scraping them every second, and its HTTP query API asked what it saw. Skipped, with the reason, where
// Debian's prometheus package is not installed (scripts/install-deps --prometheus).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "routerbox/fleet.h"

using ::testing::HasSubstr;

namespace {

// A router's configuration before the cellular host starts: one SIM, in slot A.
constexpr const char* kSeed =
    "0x001E4000 uint 0\n"
    "0x801E7560 uint 1\n"
    "0x001E7020 uint 1\n"
    "0x001E7070 uint 5\n";

std::string scenario(const char* file) {
  return std::string(CELLROUTER_SOURCE_DIR) + "/routerbox/scenarios/" + file;
}

struct Router {
  const char* name;
  const char* profile;
  const char* scenario;
  const char* model;  // what the simulated modem answers to AT+CGMM
  int csq;            // the signal the simulator is told to report
};
// RSSI = -(|2 * csq - 113|) dBm: 10 -> -93, 18 -> -77, 26 -> -61.
const Router kRouters[] = {
    {"ec25", "2C7C:0125", "EC25-E_lte.scn", "EC25", 10},
    {"mc7455", "1199:9071", "MC7455_lte.scn", "MC7455", 18},
    {"ep06", "2C7C:0306", "EP06-E_wcdma.scn", "EP06", 26},
};

// The value of every series of an instant query's answer, by its "router" label, e.g.
// {"metric":{"router":"ec25",...},"value":[1700000000.123,"-93"]}.
std::map<std::string, std::string> by_router(const std::string& json, const char* label = "router") {
  std::map<std::string, std::string> out;
  const std::regex series("\\{\"metric\":\\{([^}]*)\\},\"value\":\\[[0-9.]+,\"([^\"]*)\"\\]\\}");
  const std::regex router(std::string("\"") + label + "\":\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), series); it != std::sregex_iterator(); ++it) {
    const std::string labels = (*it)[1];
    std::smatch r;
    if (std::regex_search(labels, r, router)) out[r[1]] = (*it)[2];
  }
  return out;
}

std::string query(int port, const std::string& expr) {
  std::string body;
  if (!routerbox::loopback_get(port, "/api/v1/query?query=" + routerbox::url_encode(expr), body)) return {};
  return body;
}

// Polls the query until `ok` holds for its answer, within the budget; the last answer.
template <class Ok>
std::string query_until(int port, const std::string& expr, Ok ok, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last;
  for (;;) {
    last = query(port, expr);
    if (ok(last) || std::chrono::steady_clock::now() > until) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// promtool's complaint about a text ("" when it accepts it).
std::string promtool_check(const std::string& text) {
  char path[] = "/tmp/fleet_metrics_XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  std::string out;
  FILE* p = written
                ? ::popen(("/usr/bin/promtool check metrics < " + std::string(path) + " 2>&1").c_str(), "r")
                : nullptr;
  char buf[512];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int status = p != nullptr ? ::pclose(p) : -1;
  ::unlink(path);
  return status == 0 ? "" : "status " + std::to_string(status) + ": " + out;
}

bool process_gone(int pid) { return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH); }

TEST(Fleet, PrometheusScrapesThreeRoutersAndSeesTheirSignalTrafficAndModels) {
  if (::access(routerbox::Prometheus::kBinary, X_OK) != 0)
    GTEST_SKIP() << routerbox::Prometheus::kBinary << " missing (scripts/install-deps --prometheus)";
  routerbox::FleetOptions opts;
  for (const Router& r : kRouters) opts.routers.push_back({r.name, {r.profile, scenario(r.scenario)}, kSeed});
  std::vector<int> box_pids;
  int prom_pid = -1;
  {
    routerbox::Fleet fleet{opts};
    ASSERT_EQ(fleet.size(), 3u);
    for (size_t i = 0; i < fleet.size(); ++i) {
      box_pids.push_back(fleet.box(i).init_pid());
      // Every port is the loopback's and answers with the router's own page.
      std::string page;
      EXPECT_TRUE(routerbox::loopback_get(fleet.port(i), "/dashboard.html", page)) << fleet.name(i);
      const std::string ctl = "f=/var/run/modemsim-1-1.ctl; [ -p $f ] && timeout 2 sh -c \"echo 'set csq=" +
                              std::to_string(kRouters[i].csq) + ",99' > $f\"";
      EXPECT_EQ(fleet.box(i).sh(ctl).status, 0) << fleet.name(i);
    }
    const std::string config = fleet.scrape_config(1);
    EXPECT_THAT(config, HasSubstr("metrics_path: /metrics.txt"));
    const int port = routerbox::free_loopback_port();
    ASSERT_GT(port, 0);
    auto prom = std::make_unique<routerbox::Prometheus>(config, port);
    prom_pid = prom->pid();

    // The RSSI of each router: exactly what its simulator reports.
    const std::map<std::string, std::string> want_rssi = {
        {"ec25", "-93"}, {"mc7455", "-77"}, {"ep06", "-61"}};
    const std::string rssi = query_until(
        port, "router_cellular_rssi_dbm", [&](const std::string& j) { return by_router(j) == want_rssi; },
        30);
    EXPECT_EQ(by_router(rssi), want_rssi) << rssi;

    // RSRP and SINR of each router as its simulator reports them: EC25-E's $QCRSRP "-115.00" and
    // MC7455's !GSTATUS "RSRP (dBm): -103", "SINR (dB): 7.4" (whole dB, as the plug-in reads it). The
    // EP06-E is on WCDMA: no RSRP and no SINR, its RSCP instead (+QENG ...,-90,-7). The EC2x family's
    // poll has no SINR query ($QCRSRP and $QCRSRQ carry none): the EC25-E has no SINR series, not 0 dB.
    const std::map<std::string, std::string> want_rsrp = {{"ec25", "-115"}, {"mc7455", "-103"}};
    const std::string rsrp = query_until(
        port, "router_cellular_rsrp_dbm", [&](const std::string& j) { return by_router(j) == want_rsrp; },
        10);
    EXPECT_EQ(by_router(rsrp), want_rsrp) << rsrp;
    const std::map<std::string, std::string> want_sinr = {{"mc7455", "7"}};
    const std::string sinr = query_until(
        port, "router_cellular_sinr_db", [&](const std::string& j) { return by_router(j) == want_sinr; }, 10);
    EXPECT_EQ(by_router(sinr), want_sinr) << sinr;
    const std::string rscp = query(port, "router_cellular_rscp_dbm");
    EXPECT_EQ(by_router(rscp), (std::map<std::string, std::string>{{"ep06", "-90"}})) << rscp;

    // The three models, as labels of the modem's info metric.
    const std::map<std::string, std::string> want_models = {
        {"ec25", kRouters[0].model}, {"mc7455", kRouters[1].model}, {"ep06", kRouters[2].model}};
    const std::string models_expr = "router_modem_info";
    auto models_of = [&](const std::string& j) {
      std::map<std::string, std::string> out;
      for (const auto& [router, value] : by_router(j)) {
        (void)value;
        out[router] = "";
      }
      const std::regex s("\"metric\":\\{[^}]*\\}");
      for (auto it = std::sregex_iterator(j.begin(), j.end(), s); it != std::sregex_iterator(); ++it) {
        const std::string labels = it->str();
        std::smatch m, r;
        if (std::regex_search(labels, m, std::regex("\"model\":\"([^\"]*)\"")) &&
            std::regex_search(labels, r, std::regex("\"router\":\"([^\"]*)\"")))
          out[r[1]] = m[1];
      }
      return out;
    };
    const std::string models = query_until(
        port, models_expr, [&](const std::string& j) { return models_of(j) == want_models; }, 10);
    EXPECT_EQ(models_of(models), want_models) << models;

    // Traffic into router 1's eth0 from the wire: 500 frames of 1000 bytes four times a second (2 MB/s)
    // for 9 s. Halfway on, the rate over the last 4 s; after it, the counter's whole growth.
    const routerbox::Box& box = fleet.box(0);
    const std::string counter = "router_network_receive_bytes_total{router=\"ec25\",interface=\"eth0\"}";
    auto counter_value = [&] {
      const auto v = by_router(query(port, counter));
      return v.count("ec25") ? std::strtod(v.at("ec25").c_str(), nullptr) : -1.0;
    };
    const double before = counter_value();
    ASSERT_GE(before, 0.0);
    constexpr int kSends = 36;
    int sent = 0;
    std::thread sender([&] {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kSends; ++i) {
        if (box.sh("ip netns exec wire routerbox traffic eth0 500 1000").status == 0) ++sent;
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(250 * (i + 1)));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(7));
    const std::string rate = query(port, "rate(" + counter + "[4s])");
    sender.join();
    EXPECT_EQ(sent, kSends);
    const auto rates = by_router(rate);
    ASSERT_EQ(rates.count("ec25"), 1u) << rate;
    const double bps = std::strtod(rates.at("ec25").c_str(), nullptr);
    EXPECT_GT(bps, 0.0);
    // One second of counter more or less in a 4 s window, and a sender slowed by a loaded machine.
    EXPECT_NEAR(bps, 2000000.0, 700000.0) << rate;
    // Every byte sent, and nothing else, once the last pass has been scraped.
    const double want = before + kSends * 500 * 1000.0;
    double after = -1;
    for (int i = 0; i < 20 && after != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      after = counter_value();
    }
    EXPECT_EQ(after, want);
    // The other routers' eth0 saw nothing.
    const std::string quiet =
        query(port, "rate(router_network_receive_bytes_total{router=\"mc7455\",interface=\"eth0\"}[4s])");
    EXPECT_EQ(by_router(quiet), (std::map<std::string, std::string>{{"mc7455", "0"}})) << quiet;

    // Each router's file as its web server serves it is what promtool accepts, with its modem in it.
    for (size_t i = 0; i < fleet.size(); ++i) {
      std::string text;
      ASSERT_TRUE(routerbox::loopback_get(fleet.port(i), routerbox::kMetricsPath, text)) << fleet.name(i);
      EXPECT_THAT(text, HasSubstr(std::string("router_modem_info{model=\"") + kRouters[i].model));
      EXPECT_EQ(promtool_check(text), "") << text;
    }

    EXPECT_TRUE(prom->stop());
  }
  // Prometheus and every box, with all they ran, are gone.
  EXPECT_TRUE(process_gone(prom_pid));
  for (int pid : box_pids) EXPECT_TRUE(process_gone(pid)) << pid;
}

}  // namespace

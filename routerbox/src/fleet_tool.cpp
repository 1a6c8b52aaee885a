// `routerbox fleet`: several routers in boxes at once, their metrics files served on the workstation's
// loopback, a Prometheus scrape configuration listing them and, when asked, Prometheus itself.
#include "fleet_tool.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "demo.h"
#include "routerbox/fleet.h"
#include "sysutil.h"

namespace routerbox::fleet {
namespace {

// Set by the handler and read by the wait loop in run(). A handler may store to a volatile
// sig_atomic_t, so it does just that and leaves the stopping to the loop.
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage(FILE* to) {
  std::fprintf(
      to,
      "usage: routerbox fleet [--modem NAME|PROFILE:SCENARIO]... [--www-base PORT]\n"
      "                       [--scrape-config FILE] [--prometheus PORT] [--interval S] [--seconds N]\n"
      "  one box per --modem (default: EC25-E MC7455 EP06-E), each with its simulated modem, its own\n"
      "  store, wwanhostd and usagemond with the metrics file on, serving /usr/www on 127.0.0.1\n"
      "  NAME: %s\n"
      "  --www-base PORT       router i serves on PORT+i (default: free ports)\n"
      "  --scrape-config FILE  writes the Prometheus configuration scraping every router\n"
      "  --prometheus PORT     also runs %s on it, on 127.0.0.1:PORT\n"
      "  --interval S          the scrape interval, 1 to 60 s (default 5)\n"
      "  --seconds N           how long to run (default: until Ctrl-C)\n",
      demo::modem_names().c_str(), Prometheus::kBinary);
}

// The whole of v must be one decimal number within lo..hi: from_chars has to stop at its very end,
// so "5s", "+5" and an empty text are refused, as is a number too large for int. out is written on
// success alone, so a refused value leaves the caller's default.
bool parse_int(std::string_view v, int lo, int hi, int& out) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || p != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

// Appends one router for a --modem value, or returns false with opts unchanged. A name
// demo::modem_by_name() knows fills in modem and seed and becomes the router's name.
bool add_router(std::string_view v, FleetOptions& opts) {
  FleetRouter r;
  if (demo::modem_by_name(std::string(v), r.modem, r.seed)) {
    r.name = std::string(v);
  } else {
    // PROFILE:SCENARIO, the profile a USB identity (VVVV:PPPP) or a name, as the box's --modem takes it.
    size_t colon = v.find(':');
    // A USB identity has a colon of its own at index 4, so the separator is then the one at index
    // 9: "2C7C:0125:x" splits into "2C7C:0125" and "x".
    if (colon == 4 && v.size() > 9 && v[9] == ':') colon = 9;
    // Both halves must hold something: no colon, a leading one or a trailing one is refused.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= v.size()) return false;
    r.modem.profile = std::string(v.substr(0, colon));
    r.modem.scenario = std::string(v.substr(colon + 1));
    r.seed = demo::plain_seed();
  }
  // Two routers of one model still get names of their own.
  const std::string numbered = "router" + std::to_string(opts.routers.size() + 1);
  // Positions count from 1, so EC25-E given twice yields "EC25-E" and "router2".
  if (r.name.empty()) r.name = numbered;
  for (const FleetRouter& o : opts.routers)
    if (o.name == r.name) r.name = numbered;
  opts.routers.push_back(std::move(r));
  return true;
}

}  // namespace

// Returns 0 after help or a normal end, 2 for a bad command line, 1 when the scrape configuration
// cannot be written and 125 for an exception.
int run(int argc, char** argv) {
  FleetOptions opts;
  std::string config_path;
  int prom_port = -1, interval = 5, seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    // Apart from help, an option needs a value, so this test comes before the name is looked at.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "routerbox fleet: %s needs a value\n", argv[i]);
      usage(stderr);
      return 2;
    }
    std::string_view v = argv[++i];
    bool ok = true;
    if (a == "--modem")
      ok = add_router(v, opts);
    else if (a == "--www-base")
      ok = parse_int(v, 1, 65000, opts.first_port);
    else if (a == "--scrape-config")
      config_path = std::string(v);
    else if (a == "--prometheus")
      ok = parse_int(v, 1, 65535, prom_port);
    else if (a == "--interval")
      ok = parse_int(v, 1, 60, interval);
    else if (a == "--seconds")
      ok = parse_int(v, 1, 86400, seconds);
    else
      ok = false;
    if (!ok) {
      // i already stands on the value, so the option is argv[i - 1].
      std::fprintf(stderr, "routerbox fleet: bad %s '%.*s'\n", argv[i - 1], static_cast<int>(v.size()),
                   v.data());
      usage(stderr);
      return 2;
    }
  }
  if (opts.routers.empty())
    for (const char* n : {"EC25-E", "MC7455", "EP06-E"}) add_router(n, opts);

  // Installed before the boxes start, so a Ctrl-C during start-up sets the flag and the loop below
  // ends at its first test.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  try {
    // Declared before prom and so destroyed after it: Prometheus goes before the routers it
    // scrapes, also when an exception leaves the block.
    Fleet fleet{opts};
    for (size_t i = 0; i < fleet.size(); ++i)
      std::printf("routerbox fleet: %-10s http://127.0.0.1:%d%s\n", fleet.name(i).c_str(), fleet.port(i),
                  kMetricsPath);
    const std::string config = fleet.scrape_config(interval);
    if (!config_path.empty()) {
      if (!detail::write_file(config_path, config, 0644)) {
        std::perror(("routerbox fleet: " + config_path).c_str());
        return 1;
      }
      std::printf("routerbox fleet: scrape configuration in %s\n", config_path.c_str());
    }
    // Stays null without --prometheus. It gets the configuration as text, so --scrape-config is
    // not needed for it.
    std::unique_ptr<Prometheus> prom;
    if (prom_port > 0) {
      prom = std::make_unique<Prometheus>(config, prom_port);
      std::printf(
          "routerbox fleet: Prometheus on http://127.0.0.1:%d/graph?g0.expr=router_cellular_rssi_dbm\n",
          prom_port);
    }
    std::printf("routerbox fleet: running%s (Ctrl-C stops)\n",
                seconds > 0 ? (" for " + std::to_string(seconds) + " s").c_str() : "");
    // Into a pipe or file stdout is block buffered, and the addresses could stay unseen until the
    // end.
    std::fflush(stdout);
    // With seconds at 0 this moment has already passed, which is why the loop tests for 0 first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!g_stop && (seconds == 0 || std::chrono::steady_clock::now() < until))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("routerbox fleet: stopping\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "routerbox fleet: %s\n", e.what());
    return 125;
  }
  return 0;
}

}  // namespace routerbox::fleet

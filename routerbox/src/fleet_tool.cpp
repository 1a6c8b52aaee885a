// `routerbox fleet`: several routers in boxes at once, their metrics files served on the workstation's
// loopback, the Prometheus configurations listing them and, when asked, Prometheus itself (one server,
// or regional servers federated into a global one) with the project's alert rules, Alertmanager, and
// the fleet summary from a server's query API.
#include "fleet_tool.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo.h"
#include "modems.h"
#include "routerbox/fleet.h"
#include "routerbox/jsonread.h"
#include "sysutil.h"

namespace routerbox::fleet {
namespace {

// Turns a command line into a list of simulated routers, starts them and, when asked, the
// Prometheus and Alertmanager servers that watch them, then waits for a signal or a time limit.
// run() does it in phases: parse the options into a FleetOptions, check them as a whole, start the
// processes, build one configuration per server, write the configurations out, launch the servers.
// Usage errors are returned before anything is started. From then on the started objects are
// locals of one try block, so every way out of it destroys them. The signal handler and the
// waiting loop share only g_stop.
volatile sig_atomic_t g_stop = 0;
// Only sets the flag, because very little may be done inside a signal handler; the waiting loop of
// run() polls it.
void on_signal(int) { g_stop = 1; }

constexpr int kMaxRouters = 1000;
constexpr int kMaxRegions = 16;

void usage(FILE* to) {
  std::fprintf(
      to,
      "usage: routerbox fleet [--modem NAME[:STATE]|PROFILE:SCENARIO]... [--count N] [--list FILE]\n"
      "                       [--www-base PORT] [--scrape-config FILE] [--prometheus PORT [--regions R]\n"
      "                       [--alertmanager] [--rules FILE]] [--interval S] [--seconds N]\n"
      "       routerbox fleet --status PORT\n"
      "  one box per router (default: EC25-E MC7455 EP06-E), each with its simulated modem, its own\n"
      "  store, wwanhostd and usagemond with the metrics file on, serving /usr/www on 127.0.0.1\n"
      "  NAME: %s\n"
      "  STATE: lte (default), wcdma, noreg, nosim, pin, puk\n"
      "  --count N             N more routers (1 to %d), the named modems in turn, every fifth on WCDMA,\n"
      "                        the rest on LTE, named r01-ec25-e, r02-ec25-au ...\n"
      "  --list FILE           the routers of FILE, one per line: NAME MODEM (MODEM as --modem takes it)\n"
      "  --www-base PORT       router i serves on PORT+i (default: free ports)\n"
      "  --scrape-config FILE  writes the Prometheus configuration; with --regions FILE is the global\n"
      "                        server's and FILE.REGION each regional one's\n"
      "  --prometheus PORT     also runs %s on 127.0.0.1:PORT (0: a free port), evaluating\n"
      "                        the shipped alert rules\n"
      "  --regions R           splits the routers over R regional servers (2 to %d, on free ports,\n"
      "                        named region1 ...) that scrape them and evaluate the alert rules; the\n"
      "                        server on --prometheus is then the global one and federates them\n"
      "  --alertmanager        also runs %s on a free port, the servers' alerts\n"
      "                        delivered to a webhook of this program, which prints each notification\n"
      "  --rules FILE          the routers' alert rules instead of the shipped cellrouter-alerts.yml\n"
      "  --interval S          the scrape and rule evaluation interval, 1 to 60 s (default 5)\n"
      "  --seconds N           how long to run (default: until Ctrl-C)\n"
      "  --status PORT         prints the fleet summary from the Prometheus on 127.0.0.1:PORT: each\n"
      "                        router's name, region, model, registration, signal and firing alerts\n"
      "exit status: 0 done, 1 a configuration file or the summary could not be had, 2 bad usage,\n"
      "125 the fleet or a server could not be started\n",
      demo::modem_names().c_str(), kMaxRouters, Prometheus::kBinary, kMaxRegions, Alertmanager::kBinary);
}

// Takes the whole of v as a decimal number from lo to hi. from_chars accepts no leading space or
// '+', and the end check refuses trailing text such as "12x". On failure out keeps its value, so
// the defaults in run() survive.
bool parse_int(std::string_view v, int lo, int hi, int& out) {
  int n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || p != v.data() + v.size() || n < lo || n > hi) return false;
  out = n;
  return true;
}

// NAME:STATE of a named modem; false when v is not one.
bool named_with_state(std::string_view v, FleetRouter& r) {
  // The last colon splits name from state; the part before it must be a known modem name.
  const size_t colon = v.rfind(':');
  if (colon == std::string_view::npos) return false;
  const modems::Named* m = modems::find(v.substr(0, colon));
  if (m == nullptr) return false;
  const std::string scn = modems::scenario(*m, v.substr(colon + 1));
  // Also false when the modem has no scenario for the state, which add_router() then has to tell
  // apart from an unknown name.
  if (scn.empty() || !demo::modem_by_name(m->name, r.modem, r.seed)) return false;
  // Set after modem_by_name(), which fills r.modem, so that the state asked for is the one that
  // stays.
  r.modem.scenario = scn;
  return true;
}

// Reads v as a plain modem name first, then as NAME:STATE, and last as PROFILE:SCENARIO. The
// router is appended only when one of them fits; on false, opts is unchanged.
bool add_router(std::string_view v, FleetOptions& opts) {
  FleetRouter r;
  const size_t last_colon = v.rfind(':');
  if (demo::modem_by_name(std::string(v), r.modem, r.seed) || named_with_state(v, r)) {
    r.name = std::string(v);
  } else if (last_colon != std::string_view::npos && modems::find(v.substr(0, last_colon)) != nullptr) {
    // Without this check a known name with a bad state would fall through and be taken as
    // PROFILE:SCENARIO.
    return false;  // a named modem in a state it has no scenario for
  } else {
    // PROFILE:SCENARIO, the profile a USB identity (VVVV:PPPP) or a name, as the box's --modem takes it.
    size_t colon = v.find(':');
    // A USB identity has a colon of its own. In VVVV:PPPP:lte the first colon is at 4 and the
    // second at 9, so the split moves to 9 and the profile becomes VVVV:PPPP.
    if (colon == 4 && v.size() > 9 && v[9] == ':') colon = 9;
    // Both halves must be non-empty, so ":lte" and "VVVV:PPPP:" are refused.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= v.size()) return false;
    r.modem.profile = std::string(v.substr(0, colon));
    r.modem.scenario = std::string(v.substr(colon + 1));
    r.seed = demo::plain_seed();
  }
  // Two routers of one model still get names of their own.
  const std::string numbered = "router" + std::to_string(opts.routers.size() + 1);
  // Only the PROFILE:SCENARIO form arrives here without a name. For the others the text of the
  // option is the name, and the loop below replaces it when it is taken: EC25-E given twice makes
  // EC25-E and router2.
  if (r.name.empty()) r.name = numbered;
  for (const FleetRouter& o : opts.routers)
    if (o.name == r.name) r.name = numbered;
  opts.routers.push_back(std::move(r));
  return true;
}

// The routers of a list file: one per line, "NAME MODEM" (MODEM as --modem takes it), blank lines and
// lines starting with # ignored. False with the reason (and the line) in `why`.
bool add_list(const std::string& path, FleetOptions& opts, std::string& why) {
  // The file is read whole and then cut into lines. Routers of the lines before a bad one are
  // already in opts by then, which does no harm as run() gives up on false.
  std::string text;
  if (!detail::read_file(path, text)) {
    why = "cannot read " + path;
    return false;
  }
  size_t line_no = 0, at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++line_no;
    // Returns false so that a check can set the reason and leave in one statement.
    auto bad = [&](const std::string& what) {
      why = path + " line " + std::to_string(line_no) + ": " + what;
      return false;
    };
    std::vector<std::string_view> words;
    // Splits the line at blanks and tabs. '\r' counts as a separator too, so files with CRLF line
    // ends read the same.
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    // Tests the first word and not the first character, so an indented # also starts a comment.
    if (words.empty() || words[0][0] == '#') continue;
    if (words.size() != 2) return bad("want NAME MODEM");
    for (char c : words[0])
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
        return bad("a name is letters, digits, '-', '_' and '.'");
    // Compares with the routers already in opts, which include those of earlier --modem, --count
    // and --list options.
    for (const FleetRouter& o : opts.routers)
      if (o.name == words[0]) return bad("the name " + std::string(words[0]) + " is taken");
    if (!add_router(words[1], opts)) return bad("bad modem '" + std::string(words[1]) + "'");
    // add_router() names the router after its modem or its number; the name from the file replaces
    // that.
    opts.routers.back().name = std::string(words[0]);
    // Checked as each router is added, so a very long file is refused at the first router too
    // many.
    if (opts.routers.size() > static_cast<size_t>(kMaxRouters)) return bad("more than the fleet's routers");
  }
  return true;
}

// `count` routers of mixed modems and networks: the named modems in turn, every fifth on WCDMA.
void add_mixed(int count, FleetOptions& opts) {
  const std::vector<modems::Named>& all = modems::all();
  // The least width of the number, so that names sort in order: r01 for a count of 5, r001 for a
  // count of 100. Larger numbers simply take more digits.
  const int digits = count >= 100 ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    // Wraps around when count is larger than the number of named modems.
    const modems::Named& m = all[static_cast<size_t>(i) % all.size()];
    FleetRouter r;
    demo::modem_by_name(m.name, r.modem, r.seed);
    // i counts from 0, so the fifth, tenth and fifteenth routers of this call are the ones on
    // WCDMA.
    if (i % 5 == 4) r.modem.scenario = modems::scenario(m, "wcdma");
    std::string lower = m.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char num[16];
    // Numbered by position in the whole fleet and not by i: after two --modem options the first
    // router here is r03.
    std::snprintf(num, sizeof num, "r%0*d-", digits, static_cast<int>(opts.routers.size()) + 1);
    r.name = num + lower;
    opts.routers.push_back(std::move(r));
  }
}

// One line per alert of an Alertmanager notification.
void print_notification(const std::string& body) {
  JsonValue doc;
  // Bad JSON, a document that is not an object and a missing "alerts" member all end as a null
  // pointer, and one message covers them.
  const JsonValue* alerts = parse_json(body, doc) ? doc.get("alerts") : nullptr;
  if (alerts == nullptr || alerts->type != JsonValue::Type::Array) {
    // Prints at most 200 characters of the body, since its size is up to the sender.
    std::printf("routerbox fleet: alert notification that is not Alertmanager's: %.200s\n", body.c_str());
    std::fflush(stdout);
    return;
  }
  for (const JsonValue& a : alerts->items) {
    const JsonValue* labels = a.get("labels");
    const JsonValue* notes = a.get("annotations");
    // Missing labels print as "?", while a label that is absent or not a string prints as nothing,
    // because str() then gives an empty string.
    std::printf("routerbox fleet: alert %s %s %s: %s\n", a.str("status").c_str(),
                labels != nullptr ? labels->str("alertname").c_str() : "?",
                labels != nullptr ? labels->str("router").c_str() : "?",
                notes != nullptr ? notes->str("summary").c_str() : "");
  }
  // stdout is block-buffered when it goes to a file or a pipe; without the flush a notification
  // could stay unseen for long.
  std::fflush(stdout);
}

int status(int port) {
  std::vector<RouterStatus> routers;
  std::string why;
  if (!fleet_status(port, routers, &why)) {
    std::fprintf(stderr, "routerbox fleet: --status: %s\n", why.c_str());
    return 1;
  }
  std::fputs(format_status(routers).c_str(), stdout);
  return 0;
}

// Gives back a port that was asked for, and finds a free one for 0. The exception is caught in
// run(), which makes it exit status 125.
int pick_port(int asked) {
  if (asked > 0) return asked;
  const int p = free_loopback_port();
  if (p <= 0) throw std::runtime_error("no free port on 127.0.0.1");
  return p;
}

}  // namespace

// Options take effect in the order given, so the position of --modem, --count and --list decides
// the order and the numbers of the routers.
int run(int argc, char** argv) {
  FleetOptions opts;
  std::string config_path, rules;
  // -1 means the option was not given. prom_port needs that because 0 is a valid request for a
  // free port. seconds 0 means no limit, and regions 1 means a single server.
  int prom_port = -1, interval = 5, seconds = 0, regions = 1, status_port = -1;
  bool alertmanager = false;
  // A pass of its own, so that help is printed even when an earlier argument is wrong.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {  // help wherever it stands
      usage(stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // The one option without a value, so it is handled before the check that a value follows.
    if (a == "--alertmanager") {
      alertmanager = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "routerbox fleet: %s needs a value; see routerbox fleet --help\n", argv[i]);
      return 2;
    }
    // From here on argv[i] is the value and argv[i - 1] the option, which the messages below rely
    // on.
    std::string_view v = argv[++i];
    bool ok = true;
    int count = 0;
    if (a == "--modem") {
      ok = add_router(v, opts);
    } else if (a == "--count") {
      ok = parse_int(v, 1, kMaxRouters, count);
      if (ok) add_mixed(count, opts);
    } else if (a == "--list") {
      std::string why;
      // Returns by itself instead of setting ok, because add_list() has a more exact reason than
      // the common message.
      if (!add_list(std::string(v), opts, why)) {
        std::fprintf(stderr, "routerbox fleet: --list: %s; see routerbox fleet --help\n", why.c_str());
        return 2;
      }
    } else if (a == "--www-base") {
      ok = parse_int(v, 1, 65000, opts.first_port);
    } else if (a == "--scrape-config") {
      config_path = std::string(v);
    } else if (a == "--prometheus") {
      ok = parse_int(v, 0, 65535, prom_port);
    } else if (a == "--regions") {
      ok = parse_int(v, 2, kMaxRegions, regions);
    } else if (a == "--rules") {
      rules = std::string(v);
      // An unreadable file is refused here, before anything starts. An empty name is refused
      // because an empty rules string later means the shipped file.
      ok = !rules.empty() && ::access(rules.c_str(), R_OK) == 0;
    } else if (a == "--interval") {
      ok = parse_int(v, 1, 60, interval);
    } else if (a == "--seconds") {
      ok = parse_int(v, 1, 86400, seconds);
    } else if (a == "--status") {
      ok = parse_int(v, 1, 65535, status_port);
    } else {
      std::fprintf(stderr, "routerbox fleet: unknown argument '%s'; see routerbox fleet --help\n",
                   argv[i - 1]);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "routerbox fleet: bad %s '%.*s'; see routerbox fleet --help\n", argv[i - 1],
                   static_cast<int>(v.size()), v.data());
      return 2;
    }
  }
  if (status_port > 0) {
    // Exactly "fleet", "--status" and the port. The test comes after parsing, so a bad port is
    // reported as such first.
    if (argc != 3) {
      std::fprintf(stderr, "routerbox fleet: --status takes no other argument; see routerbox fleet --help\n");
      return 2;
    }
    return status(status_port);
  }
  if (prom_port < 0 && (regions > 1 || alertmanager || !rules.empty())) {
    std::fprintf(stderr,
                 "routerbox fleet: --regions, --alertmanager and --rules need --prometheus; see "
                 "routerbox fleet --help\n");
    return 2;
  }
  if (opts.routers.empty())
    for (const char* n : {"EC25-E", "MC7455", "EP06-E"}) add_router(n, opts);
  // add_router() avoids only names taken at the time, and its substitute may be taken as well.
  // With router3 from a list file, two --modem EC25-E after it become EC25-E and router3, which is
  // refused here.
  for (size_t i = 0; i < opts.routers.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (opts.routers[i].name == opts.routers[j].name) {
        std::fprintf(stderr, "routerbox fleet: two routers named %s; see routerbox fleet --help\n",
                     opts.routers[i].name.c_str());
        return 2;
      }
  // Each --count is limited by itself, but several options together can pass the limit.
  if (static_cast<int>(opts.routers.size()) > kMaxRouters) {
    std::fprintf(stderr, "routerbox fleet: at most %d routers; see routerbox fleet --help\n", kMaxRouters);
    return 2;
  }
  // Gives each region at least one router in the split below.
  if (regions > static_cast<int>(opts.routers.size())) {
    std::fprintf(stderr, "routerbox fleet: %d regions for %zu routers; see routerbox fleet --help\n", regions,
                 opts.routers.size());
    return 2;
  }
  std::string fed_rules;
  if (prom_port >= 0) {
    // An explicit --rules wins over the shipped file. If neither gives a path, the servers run
    // without router rules, which is a warning and not an error.
    if (rules.empty()) rules = router_rules_file();
    fed_rules = federation_rules_file();
    if (rules.empty())
      std::fprintf(stderr, "routerbox fleet: no alert rules in %s/prometheus: Prometheus runs without them\n",
                   data_dir().c_str());
  }

  // Installed before anything is started, so a Ctrl-C during start-up is remembered in g_stop and
  // ends the waiting loop at its first test.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  try {
    const auto t0 = std::chrono::steady_clock::now();
    // The receiver and Alertmanager first: the servers send to them from their first evaluation.
    std::unique_ptr<WebhookReceiver> hook;
    std::unique_ptr<Alertmanager> am;
    if (alertmanager) {
      hook = std::make_unique<WebhookReceiver>(print_notification);
      const int am_port = pick_port(0);
      // The configuration contains the receiver's port, so the receiver has to exist first.
      am = std::make_unique<Alertmanager>(alertmanager_config(hook->port(), interval), am_port);
      std::printf("routerbox fleet: Alertmanager on http://127.0.0.1:%d/ (notifications to 127.0.0.1:%d)\n",
                  am_port, hook->port());
    }
    Fleet fleet{opts};
    const double up_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (size_t i = 0; i < fleet.size(); ++i)
      std::printf("routerbox fleet: %-10s http://127.0.0.1:%d%s\n", fleet.name(i).c_str(), fleet.port(i),
                  kMetricsPath);
    std::printf("routerbox fleet: %zu routers up in %.1f s\n", fleet.size(), up_s);

    // What all servers that scrape routers have in common; each region copies it and adds its
    // name.
    ServerSettings router_server;
    router_server.interval = interval;
    if (!rules.empty()) router_server.rule_files.push_back(rules);
    if (am) router_server.alertmanager_port = am->port();
    // The configurations: one server, or the regions' and the global one's.
    struct Server {
      std::string name, config;
      int port = 0;
    };
    std::vector<Server> servers;
    if (regions == 1) {
      // prom_port may be -1 here, when only a configuration file is wanted, or 0, which is settled
      // just before launch.
      servers.push_back({"", fleet.scrape_config(router_server, 0, fleet.size()), prom_port});
    } else {
      std::vector<int> ports;
      std::vector<std::string> names;
      for (int r = 0; r < regions; ++r) {
        ServerSettings s = router_server;
        s.region = "region" + std::to_string(r + 1);
        // Consecutive shares without gap or overlap, as one region's end is the next one's start.
        // Ten routers over three regions give 0-3, 3-6 and 6-10, that is 3, 3 and 4 routers.
        // Multiplying before dividing spreads the remainder.
        const size_t first = fleet.size() * static_cast<size_t>(r) / static_cast<size_t>(regions);
        const size_t last = fleet.size() * static_cast<size_t>(r + 1) / static_cast<size_t>(regions);
        // Chosen now and not at launch, because the global server's configuration has to list the
        // regional ports.
        const int port = prom_port >= 0 ? pick_port(0) : 0;
        servers.push_back({s.region, fleet.scrape_config(s, first, last - first), port});
        ports.push_back(port);
        names.push_back(s.region);
      }
      // Starts from fresh settings, not from router_server: the routers' rules are evaluated in
      // the regions, and the global server gets only the federation rules.
      ServerSettings g;
      g.interval = interval;
      if (!fed_rules.empty()) g.rule_files.push_back(fed_rules);
      if (am) g.alertmanager_port = am->port();
      // Must stay last: the regions are launched before it, and the --status hint takes its port
      // from servers.back().
      servers.push_back({"global", federation_config(ports, names, g), prom_port});
    }
    if (!config_path.empty()) {
      for (const Server& s : servers) {
        const std::string path =
            s.name.empty() || s.name == "global" ? config_path : config_path + "." + s.name;
        if (!detail::write_file(path, s.config, 0644)) {
          std::perror(("routerbox fleet: " + path).c_str());
          // Leaving here also destroys the fleet and the Alertmanager that are already up.
          return 1;
        }
        std::printf("routerbox fleet: %s configuration in %s\n", s.name.empty() ? "scrape" : s.name.c_str(),
                    path.c_str());
      }
    }
    std::vector<std::unique_ptr<Prometheus>> proms;
    if (prom_port >= 0) {
      for (Server& s : servers) {
        // Only the single or the global server can still have port 0; the choice is stored, as the
        // messages below print it.
        if (s.port == 0) s.port = pick_port(0);
        proms.push_back(std::make_unique<Prometheus>(s.config, s.port));
        std::printf(
            "routerbox fleet: Prometheus%s%s on http://127.0.0.1:%d/graph?g0.expr=router_cellular_rssi_dbm\n",
            s.name.empty() ? "" : " ", s.name.c_str(), s.port);
      }
      std::printf("routerbox fleet: the summary: routerbox fleet --status %d\n", servers.back().port);
    }
    // The temporary string lives until the end of the whole printf statement, so its c_str() is
    // valid for the call.
    std::printf("routerbox fleet: running%s (Ctrl-C stops)\n",
                seconds > 0 ? (" for " + std::to_string(seconds) + " s").c_str() : "");
    std::fflush(stdout);
    // Counted from here, so start-up does not use up the time asked for. With seconds 0 the value
    // is not looked at.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls, so a signal or the time limit is noticed at the next wake-up, about 200 ms later at
    // most.
    while (!g_stop && (seconds == 0 || std::chrono::steady_clock::now() < until))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("routerbox fleet: stopping\n");
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "routerbox fleet: %s\n", e.what());
    return 125;
  }
  return 0;
}

}  // namespace routerbox::fleet

// routerbox: a router in a box on the workstation. Subcommands are rows of one table.
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apagent.h"
#include "demo.h"
#include "fleet_tool.h"
#include "modems.h"
#include "netlink.h"
#include "router_demo.h"
#include "routerbox/box.h"
#include "routerbox/routerlinks.h"
#include "routerbox/www.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kBoxFailed = 125;  // the box itself could not be built (a command's own status is never this)
constexpr int kHelpAsked = -2;   // parse_box_options: --help was given, the usage is printed

#ifndef CELLROUTER_VERSION
// The build normally passes the version in as a macro; this fallback keeps the file compiling
// without it, and `routerbox --version` then prints "unknown".
#define CELLROUTER_VERSION "unknown"
#endif

// Set by parse_box_options and read by in_box. It stands outside BoxOptions because the page is
// served by a separate call once the box exists. Port 0 is a valid request (any free port), so
// "not asked for" has to be negative.
int g_www_port = -1;  // --www: the host loopback port to serve the box's /usr/www on (-1: none)
// The first modem when it is given by name: its variant goes into the box's store (the host's modem).
const routerbox::modems::Named* g_named_first = nullptr;

// One row serves both dispatch and help: main matches `name` and calls `run`, while usage prints
// `args` and `summary`. A summary that spans lines carries its own newline and six spaces of
// indent, to line up with the indent usage gives the first line.
struct Subcommand {
  const char* name;
  const char* args;
  const char* summary;
  int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
};

// Declared ahead of their definitions because the table below takes their addresses.
int cmd_shell(int argc, char** argv);
int cmd_run(int argc, char** argv);
int cmd_help(int argc, char** argv);
int cmd_traffic(int argc, char** argv);
int cmd_modems(int argc, char** argv);

// main takes the first row whose name matches, and usage prints the rows in this order. A new
// subcommand needs a row here and nothing in main.
constexpr Subcommand kSubcommands[] = {
    {"shell", "[BOX OPTIONS]", "an interactive /bin/sh in a fresh box", cmd_shell},
    {"run", "[BOX OPTIONS] -- CMD [ARGS...]", "runs CMD in a fresh box; exits with CMD's status", cmd_run},
    {"traffic", "IFACE COUNT [SIZE] | --steady IFACE:RATE:SIZE...",
     "inside a box: sends COUNT Ethernet frames of SIZE bytes (60..1514, default 100) out of IFACE;\n"
     "      --steady: RATE frames a second on each IFACE, evenly spread, until it is ended",
     cmd_traffic},
    {"apagent", "[--aps N] [--interval SECONDS] [--once]",
     "inside a box: the access-point agent stand-in, writing /tmp/aptraffic/APTraffic_N records",
     routerbox::apagent::run},
    {"demo", "[--seconds N] [--www PORT] | --modem-only [--modem NAME] [--scenario STATE] [--seconds N]",
     "the whole router in a box (vlan, wanguard, acsdoc, wwanhostd, usagemond) with traffic and the\n"
     "      dashboard page; --modem-only: a simulated modem brought up by wwanhostd alone",
     routerbox::router_demo::run},
    {"modems", "", "lists the modems --modem and demo --modem know by name, with their scenario states",
     cmd_modems},
    {"fleet",
     "[--modem NAME[:STATE]|PROFILE:SCENARIO]... [--count N] [--prometheus PORT] [--alertmanager] ...",
     "several routers in boxes, watched by Prometheus (federated) with alerts", routerbox::fleet::run},
    {"help", "", "shows this text", cmd_help},
};

// The arguments after the text fill its conversions strictly in order: two %u (memory, CPUs), then
// five %s (store, trace, syslog, stub log, stub failure directory). An option text added with a
// conversion of its own must have its argument put at the matching place.
void box_options_help(FILE* to) {
  std::fprintf(
      to,
      "box options:\n"
      "  --veth NAME:PEER            a veth pair NAME <-> PEER in the box, both ends up (repeatable)\n"
      "  --eth0                      the switch's CPU port eth0 (veth, peer eth0-sw) for vlan\n"
      "  --aps                       the Wi-Fi interfaces ra0-ra7, rai0-rai7, wds0-wds3 (veths)\n"
      "  --seed FILE                 seed the box's store with `kvstore load FILE`\n"
      "  --env K=V                   extra environment for what runs in the box (repeatable)\n"
      "  --modem PROFILE[:SCENARIO]  start modemsim with this profile (e.g. 2C7C:0125) and scenario in the "
      "box and\n"
      "  --modem NAME[:STATE]        or a modem by name (EC25-E, MC7455: routerbox modems) in a scenario\n"
      "                              state (lte, wcdma, noreg, nosim, pin, puk; default lte);\n"
      "                              wait for it to be ready (repeatable; modem N gets its ready file\n"
      "                              /var/run/modemsim.N.ready and its own messages in\n"
      "                              /var/log/modemsim.N.log; the AT traffic of the first modem is in\n"
      "                              /var/log/modemsim.log, of later ones in modemsim-DEVICE.log).\n"
      "                              A first modem by name also puts its variant (E, AU, J, G) in the\n"
      "                              store (0x801E2BC0), as demo does, unless the --seed file sets it\n"
      "  --router-links              the router's interfaces (eth0, br0-br4, usbnet0, ra0-ra7, rai0-rai7,\n"
      "                              apcli0, bond0 and its slaves usb0, eth1), each a veth whose far end\n"
      "                              lies in the namespace `ip netns exec wire` reaches; bond0's\n"
      "                              /sys/class/net/bond0/bonding/slaves\n"
      "  --ap-agent N                run the access-point agent stand-in for N access points (1..128)\n"
      "  --www PORT                  serve the box's /usr/www (the dashboard page) on 127.0.0.1:PORT of\n"
      "                              this machine (0: any free port); the address is printed\n"
      "  --memory MIB                the box's memory (default %u, the router's; 0: this machine's)\n"
      "  --cpus N                    the box's CPUs (default %u, the router's, or as many as this machine\n"
      "                              has; 0: this machine's); the\n"
      "                              box's programs see both as the machine's (free, /proc/meminfo,\n"
      "                              /proc/stat, /proc/cpuinfo, mpstat: lxcfs)\n"
      "  --root DIR                  the router's files from a staged root (DESTDIR=DIR cmake --install\n"
      "                              BUILD --prefix /usr): DIR/usr lies over the box's /usr, so its\n"
      "                              programs, libraries, plug-ins and pages are the ones that run\n"
      "\nIn the box: KVSTORE_PATH=%s, CMDRUNNER_TRACE=%s, syslog in %s,\n"
      "stub calls in %s (a file %s/NAME makes stub NAME fail).\n",
      routerbox::kBoxMemoryMiB, routerbox::kRouterCpus, routerbox::kStorePath, routerbox::kTracePath,
      routerbox::kSyslogPath, routerbox::kStubLogPath, routerbox::kStubFailDir);
}

// Takes the stream from its caller; cmd_help passes standard output. Usage errors don't print this
// text, they print one line that points to --help.
void usage(FILE* to) {
  std::fprintf(to, "routerbox: a router in a box on this machine, in which the router's programs run for real\n");
  std::fprintf(to, "usage: routerbox SUBCOMMAND ...\n\n");
  for (const Subcommand& s : kSubcommands)
    std::fprintf(to, "  routerbox %s %s\n      %s\n", s.name, s.args, s.summary);
  std::fprintf(to, "\n");
  box_options_help(to);
  std::fprintf(to,
               "Exit status: CMD's (run), the shell's (shell), %d for bad usage, %d when the box cannot be\n"
               "built; each subcommand's help (routerbox SUBCOMMAND --help) lists its own.\n"
               "routerbox --version prints the version.\n",
               kUsageError, kBoxFailed);
}

// The help of shell or run: what it does, its box options and its exit statuses.
void box_command_help(FILE* to, const char* name) {
  // `name` is the argv[0] that parse_box_options was given, so it is the subcommand's own name.
  // Anything but "run" gets the shell's wording.
  const bool run = std::strcmp(name, "run") == 0;
  std::fprintf(to, "routerbox %s: %s\n", name,
               run ? "runs a command in a fresh router box and exits with its status"
                   : "an interactive shell in a fresh router box");
  std::fprintf(to, "usage: routerbox %s [BOX OPTIONS]%s\n\n", name, run ? " -- CMD [ARGS...]" : "");
  box_options_help(to);
  std::fprintf(to,
               "Exit status: %s, %d for bad usage, %d when the box cannot be built.\n",
               run ? "CMD's" : "the shell's (its last command's)", kUsageError, kBoxFailed);
}

// Returns the exit status so that a subcommand can report and leave in one statement.
// parse_box_options drops that value and returns -1 instead, because there a 2 would read as a
// word's index.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "routerbox: %s; see routerbox --help\n", why.c_str());
  return kUsageError;
}

// Parses box options from argv[1..]; stops at "--" (skipped) or the first non-option. Returns the index
// of the first word after the options, or -1 after reporting a usage error.
int parse_box_options(int argc, char** argv, routerbox::BoxOptions& opts) {
  // argv[0] is the subcommand's name, so the options begin at 1.
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    // With nothing after "--" the index returned equals argc, which cmd_run reports as a missing
    // command and cmd_shell accepts as no command.
    if (a == "--") return i + 1;
    if (a == "--help" || a == "-h") {
      box_command_help(stdout, argv[0]);
      return kHelpAsked;
    }
    // A word with a single dash also ends the options here, apart from -h, which was handled
    // above.
    if (a.substr(0, 2) != "--") return i;
    // The options without a value must be matched before the check below, which demands a
    // following word and consumes it.
    if (a == "--eth0") {  // the switch's CPU port, for vlan and its simulated MT7531
      opts.cpu_port = true;
      continue;
    }
    if (a == "--aps") {  // the Wi-Fi AP and WDS interfaces
      opts.wifi_aps = true;
      continue;
    }
    if (a == "--router-links") {
      opts.router_links = true;
      continue;
    }
    // From here on an option needs a value. The next word is taken as that value whatever it looks
    // like, even when it starts with dashes, and the loop's own ++i then moves past it.
    if (i + 1 >= argc) {
      usage_error(std::string(a) + " needs a value");
      return -1;
    }
    std::string_view v = argv[++i];
    if (a == "--veth") {
      // Splits at the first colon. Both sides must be non-empty: ":b" gives colon 0, and "a:"
      // gives colon + 1 equal to the size.
      size_t colon = v.find(':');
      if (colon == std::string_view::npos || colon == 0 || colon + 1 == v.size()) {
        usage_error("--veth wants NAME:PEER, not '" + std::string(v) + "'");
        return -1;
      }
      const std::string name{v.substr(0, colon)}, peer{v.substr(colon + 1)};
      // Every end is a link of its own: a name given twice would be refused later by the kernel.
      for (const routerbox::VethSpec& o : opts.veths)
        for (const std::string& taken : {o.name, o.peer})
          if (taken == name || taken == peer) {
            usage_error("--veth: '" + taken + "' is named twice");
            return -1;
          }
      // The loop above compares only with pairs given earlier, so a pair whose two ends are the
      // same needs its own test.
      if (name == peer) {
        usage_error("--veth: '" + name + "' cannot be its own peer");
        return -1;
      }
      opts.veths.push_back({name, peer});
    } else if (a == "--ap-agent" || a == "--www") {
      // Both options take one whole number and differ only in the range and in where the result
      // goes.
      const bool agent = a == "--ap-agent";
      const int lo = agent ? 1 : 0, hi = agent ? routerbox::kMaxAccessPoints : 65535;
      int n = -1;
      // from_chars stops at the first character that is no digit, so p must have reached the end:
      // "80x" parses as 80 but is refused. "-1" does parse into an int, and the lower bound
      // refuses it.
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc{} || p != v.data() + v.size() || n < lo || n > hi) {
        usage_error(std::string(a) + " takes " + std::to_string(lo) + " to " + std::to_string(hi) +
                    ", not '" + std::string(v) + "'");
        return -1;
      }
      (agent ? opts.ap_agent : g_www_port) = n;
    } else if (a == "--memory" || a == "--cpus") {
      // The box's size; 0 leaves it the workstation's.
      const bool mem = a == "--memory";
      // The memory limit is 1048576 MiB, which is 1 TiB. No lower bound is tested because n is
      // unsigned, and from_chars takes no minus sign for an unsigned type.
      const unsigned hi = mem ? 1u << 20 : 4096;
      unsigned n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc{} || p != v.data() + v.size() || n > hi) {
        usage_error(std::string(a) + " takes 0 to " + std::to_string(hi) + ", not '" + std::string(v) + "'");
        return -1;
      }
      (mem ? opts.memory_mib : opts.cpus) = n;
    } else if (a == "--seed") {
      // The path is only stored here; this parser doesn't look at the file. A repeated --seed
      // replaces the earlier one, unlike --env, --veth and --modem, which add up.
      opts.store_seed = std::string(v);
    } else if (a == "--root") {
      opts.root = std::string(v);
    } else if (a == "--env") {
      // Splits at the first '=', so "A=b=c" sets A to "b=c", and "A=" passes an empty value.
      size_t eq = v.find('=');
      if (eq == std::string_view::npos || eq == 0) {
        usage_error("--env wants K=V, not '" + std::string(v) + "'");
        return -1;
      }
      opts.env.emplace_back(std::string(v.substr(0, eq)), std::string(v.substr(eq + 1)));
    } else if (a == "--modem") {
      // Profiles are USB identities (VVVV:PPPP) or names; a scenario follows after one more ':'.
      auto hex4 = [](std::string_view t) {
        // The length test matters as much as the digits: substr returns fewer than four characters
        // near the end of a short word.
        if (t.size() != 4) return false;
        for (char c : t)
          if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        return true;
      };
      // The first colon may belong to the USB identity rather than separate the scenario.
      // "EC25-E:lte" splits at 6. "2C7C:0125" has nine characters and no scenario, so colon
      // becomes npos; in "2C7C:0125:lte" the separator is the one at 9. The size test comes before
      // v.substr(5, 4) and v[9] so that neither reads past the end.
      size_t colon = v.find(':');
      if (colon == 4 && hex4(v.substr(0, 4)) && v.size() >= 9 && hex4(v.substr(5, 4)) &&
          (v.size() == 9 || v[9] == ':'))
        colon = v.size() == 9 ? std::string_view::npos : 9;
      routerbox::ModemSpec m;
      // With colon at npos, substr takes the whole word, so the profile is complete without a
      // separate case.
      m.profile = std::string(v.substr(0, colon));
      if (colon != std::string_view::npos) m.scenario = std::string(v.substr(colon + 1));
      // Refuses a colon with nothing after it, as in "EC25-E:", instead of quietly using the
      // default state.
      if (m.profile.empty() || (colon != std::string_view::npos && m.scenario.empty())) {
        usage_error("--modem wants PROFILE[:SCENARIO], not '" + std::string(v) + "'");
        return -1;
      }
      // A named modem is its family's profile and its own scenario of the state asked for; a scenario
      // that is no state name is taken as it stands.
      if (const routerbox::modems::Named* named = routerbox::modems::find(m.profile)) {
        // opts.modems is still empty only while the first --modem is parsed, as the push comes at
        // the end. When the first modem is given by USB identity this stays null, even if a later
        // one has a name.
        if (opts.modems.empty()) g_named_first = named;
        const std::string state = m.scenario.empty() ? routerbox::modems::kDefaultState : m.scenario;
        // An empty result means that the word is no state of this modem. It is then either a path,
        // kept as it is, or an error that lists the states.
        std::string file = routerbox::modems::scenario(*named, state);
        // A path (it has a '/') is a scenario file of one's own; any other word must be a state.
        if (file.empty() && state.find('/') == std::string::npos) {
          std::string states;
          for (const std::string& st : routerbox::modems::states()) states += (states.empty() ? "" : ", ") + st;
          usage_error("--modem " + std::string(named->name) + ": no state '" + state + "' (the states: " + states +
                      "; or a scenario file's path)");
          return -1;
        }
        // From here the name is gone: the box gets the family's profile and a scenario file, just
        // as if both had been spelled out. `named` stays usable because it points to the modem's
        // entry, not into m.
        m.profile = named->profile;
        m.scenario = file.empty() ? state : file;
      }
      opts.modems.push_back(std::move(m));
    } else {
      usage_error("unknown option '" + std::string(a) + "'");
      return -1;
    }
  }
  // The loop ran out of words, so i equals argc and no command follows.
  return i;
}

// Builds the box, prepares it and runs `cmd` in it, returning the command's status or kBoxFailed.
// The box is a local of the try block, so it is destroyed on each way out, and the command has to
// finish before that. The globals set by parse_box_options are read here, so the options must be
// parsed first.
int in_box(const routerbox::BoxOptions& opts, const std::vector<std::string>& cmd, bool foreground) {
  try {
    routerbox::Box box(opts);
    // A router with this modem is configured with its variant, as the demo's is; a --seed that names
    // one keeps its own.
    if (std::string why;
        g_named_first != nullptr && !routerbox::modems::seed_variant(box, *g_named_first, &why)) {
      std::fprintf(stderr, "routerbox: %s\n", why.c_str());
      return kBoxFailed;
    }
    // Done before exec, which returns only with the command's status: the pages are then served
    // while the command runs.
    if (g_www_port >= 0) {
      std::string why;
      const int port = routerbox::serve_www(box, g_www_port, &why);
      if (port < 0) {
        std::fprintf(stderr, "routerbox: --www: %s\n", why.c_str());
        return kBoxFailed;
      }
      // On standard error, so that the output of `run` stays the command's own.
      std::fprintf(stderr, "routerbox: the box's web pages: http://127.0.0.1:%d/%s\n", port,
                   routerbox::kDashboardPage);
    }
    // A negative status means that the command could not be run at all, so it is kept apart from
    // any status the command itself returns.
    int status = box.exec(cmd, foreground);
    if (status < 0) {
      std::fprintf(stderr, "routerbox: cannot run %s in the box\n", cmd[0].c_str());
      return kBoxFailed;
    }
    return status;
  } catch (const std::exception& e) {
    // Failures of the constructor and of the steps after it end here alike. The message is printed
    // as it stands, without the "routerbox:" prefix used elsewhere.
    std::fprintf(stderr, "%s\n", e.what());
    return kBoxFailed;
  }
}

int cmd_shell(int argc, char** argv) {
  routerbox::BoxOptions opts;
  int first = parse_box_options(argc, argv, opts);
  // Must come before the test for negative values: kHelpAsked is -2, and asking for help would
  // otherwise exit as a usage error.
  if (first == kHelpAsked) return 0;
  if (first < 0) return kUsageError;
  // An index below argc means that a word was left over after the options.
  if (first < argc) return usage_error("shell takes no command (use run)");
  // Added after parsing, so it follows any PS1 given with --env in the list.
  opts.env.emplace_back("PS1", "routerbox:$PWD# ");
  // The notice is for a person at a terminal; with standard error redirected it stays out of the
  // log.
  if (::isatty(2))
    std::fprintf(stderr, "routerbox: a fresh box; `exit` leaves it and ends everything in it.\n");
  return in_box(opts, {"/bin/sh", "-i"}, true);
}

int cmd_run(int argc, char** argv) {
  routerbox::BoxOptions opts;
  int first = parse_box_options(argc, argv, opts);
  if (first == kHelpAsked) return 0;
  if (first < 0) return kUsageError;
  // Catches both `run` with options alone and a bare "--" at the end.
  if (first >= argc) return usage_error("run needs a command after --");
  // `run ls` stops at index 1, and argv[0] is "run", so the missing "--" is reported. `run -- ls`
  // gives index 2 with "--" at 1. The index is at least 1 here, so first - 1 is valid.
  if (std::strcmp(argv[first - 1], "--") != 0) return usage_error("put -- before the command");
  std::vector<std::string> cmd(argv + first, argv + argc);
  // On a terminal the command gets it as its own (an interactive CMD then has job control and ^C).
  return in_box(opts, cmd, ::isatty(0) == 1);
}

// Parses a decimal count up to `max`, leaving `out` untouched on failure. `max` must fit an
// unsigned int, or the cast at the end would cut the value.
bool parse_count(const char* text, unsigned long max, unsigned& out) {
  char* end = nullptr;
  // strtoul sets errno on overflow but doesn't clear it on success, so a value left by an earlier
  // call would look like a failure.
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  // end == text means no digits at all, and a character left at *end means trailing text such as
  // "12x". A leading '-' needs its own test because strtoul accepts it and wraps the number round
  // to an unsigned one.
  if (errno || end == text || *end || text[0] == '-' || v > max) return false;
  out = static_cast<unsigned>(v);
  return true;
}

// `traffic --steady IFACE:RATE:SIZE...`: each link gets RATE frames of SIZE bytes a second, spread
// evenly over the second (a frame every 1/RATE s, sent in 20 ms steps), until the process is ended.
int steady_traffic(int argc, char** argv) {
  // `sent` counts the frames already accounted for since the start, and the loop below compares it
  // with what the elapsed time calls for.
  struct Flow {
    std::string ifname;
    unsigned rate = 0, size = 0;
    unsigned long long sent = 0;
  };
  std::vector<Flow> flows;
  // argv[0] is "traffic" and argv[1] is "--steady".
  for (int i = 2; i < argc; ++i) {
    const std::string flow = argv[i];
    // For "eth1:50:200" a is 4 and b is 7, so the rate is "50" and the size "200". Without a first
    // colon b becomes npos too, and the one test of b below covers both cases.
    const size_t a = flow.find(':'), b = a == std::string::npos ? a : flow.find(':', a + 1);
    Flow f;
    // The test of b has to stay first, since the substr calls after it rely on both colons being
    // there. A rate of 0 passes parse_count and is refused at the end, as such a flow would send
    // nothing.
    if (b == std::string::npos || a == 0 || !parse_count(flow.substr(a + 1, b - a - 1).c_str(), 1000000, f.rate) ||
        !parse_count(flow.substr(b + 1).c_str(), 1514, f.size) || f.rate == 0)
      return usage_error("traffic --steady wants IFACE:RATE:SIZE (frames a second, 1 to 1000000; bytes), not '" +
                         flow + "'");
    f.ifname = flow.substr(0, a);
    flows.push_back(f);
  }
  if (flows.empty()) return usage_error("traffic --steady wants IFACE:RATE:SIZE...");
  // Checked after the arguments, so a malformed flow exits with 2 even outside a box, while a
  // well-formed one exits with 1 there.
  if (!routerbox::inside_box()) {
    std::fprintf(stderr, "routerbox: traffic runs only inside a box\n");
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    // Measured from the fixed start rather than from the last step, so late wake-ups and rounding
    // don't add up to a lower rate.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (Flow& f : flows) {
      // The fraction is cut off and made up later: at 50 frames a second, 0.05 s gives 2.5, so 2
      // are due; at 0.07 s it is 3.5, so one more goes out. At 10 a second most steps find nothing
      // due and skip the flow.
      const auto due = static_cast<unsigned long long>(elapsed * f.rate);
      if (due <= f.sent) continue;
      // Limits one burst after a stall. At the highest rate, 1000000 a second, a 20 ms step calls
      // for about 20000 frames, so the limit matters only after a gap of more than 0.1 s.
      const unsigned n = static_cast<unsigned>(std::min<unsigned long long>(due - f.sent, 100000));
      if (std::string err = routerbox::detail::send_frames(f.ifname, n, f.size); !err.empty()) {
        std::fprintf(stderr, "routerbox: %s\n", err.c_str());
        return 1;
      }
      // Takes `due`, not sent + n: frames beyond the burst limit are given up rather than sent
      // later, so a long stall isn't followed by a string of full bursts.
      f.sent = due;
    }
    // Sets the step length. The loop has no exit except a failed send, which ends the process for
    // all flows, so nothing follows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int cmd_traffic(int argc, char** argv) {
  // Must precede the argument count check, as --steady takes any number of flows.
  if (argc >= 2 && std::string_view(argv[1]) == "--steady") return steady_traffic(argc, argv);
  if (argc < 3 || argc > 4) return usage_error("traffic wants IFACE COUNT [SIZE]");
  // The size stays 100 when the fourth word is absent; otherwise parse_count overwrites it.
  unsigned count = 0, size = 100;
  if (!parse_count(argv[2], 10000000, count)) return usage_error(std::string("bad COUNT '") + argv[2] + "'");
  if (argc == 4 && !parse_count(argv[3], 1514, size))
    return usage_error(std::string("bad SIZE '") + argv[3] + "'");
  // Only a box's own links: on the workstation the frames would leave through a real network card.
  if (!routerbox::inside_box()) {
    std::fprintf(stderr, "routerbox: traffic runs only inside a box\n");
    return 1;
  }
  std::string err = routerbox::detail::send_frames(argv[1], count, size);
  if (!err.empty()) {
    std::fprintf(stderr, "routerbox: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

int cmd_modems(int argc, char**) {
  if (argc > 1) return usage_error("modems takes no arguments");
  std::printf("%-9s %-10s %s\n", "NAME", "PROFILE",
              "STATES (--modem NAME:STATE, demo --modem NAME --scenario STATE)");
  // Joined once, because the states are the same list for all named modems.
  std::string states;
  for (const std::string& st : routerbox::modems::states()) states += (states.empty() ? "" : " ") + st;
  for (const routerbox::modems::Named& m : routerbox::modems::all())
    std::printf("%-9s %-10s %s\n", m.name, m.profile, states.c_str());
  std::printf("\nScenario files: %s/NAME_STATE.scn. Every profile of the simulator: modemsim --list.\n",
              routerbox::modems::scenario_dir().c_str());
  return 0;
}

// Ignores its arguments, so main can also call it for --help and -h, where argv[0] is the flag
// rather than a subcommand's name.
int cmd_help(int, char**) {
  usage(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no subcommand");
  std::string_view sub = argv[1];
  if (sub == "--help" || sub == "-h") return cmd_help(argc - 1, argv + 1);
  if (sub == "--version") {
    std::printf("routerbox (cellrouter) %s\n", CELLROUTER_VERSION);
    return 0;
  }
  // Compares contents, since `sub` is a string_view. The shift by one makes argv[0] the
  // subcommand's name, which the parsers here count on when they start at 1 and box_command_help
  // uses to choose its text.
  for (const Subcommand& s : kSubcommands)
    if (sub == s.name) return s.run(argc - 1, argv + 1);
  return usage_error("unknown subcommand '" + std::string(sub) + "'");
}

// `routerbox demo`: the router in a box with a simulated modem and the cellular host daemon, showing
// what the web page would show, one line per poll, read from the box's configuration store.
#include "demo.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "routerbox/box.h"
#include "support/checks.h"
#include "sysutil.h"

#ifndef CELLROUTER_SOURCE_DIR
#error "CELLROUTER_SOURCE_DIR names the source tree (for the scenario files)"
#endif

namespace routerbox::demo {
namespace {

constexpr int kPollSeconds = 5;

struct DemoModem {
  const char *name;
  const char *profile;
  const char *scenario;  // file in routerbox/scenarios
  const char *variant;   // the module variant the router's configuration names ("" = none)
};

// The modems the demo can show, each registered on its network.
constexpr DemoModem kModems[] = {
    {"EC25-E", "2C7C:0125", "EC25-E_lte.scn", "E"},  {"EC25-AU", "2C7C:0125", "EC25-AU_lte.scn", "AU"},
    {"EC25-J", "2C7C:0125", "EC25-J_lte.scn", "J"},  {"EC25-G", "2C7C:0125", "EC25-G_lte.scn", "G"},
    {"SIM8200", "2C7C:0125", "SIM8200_lte.scn", ""}, {"EP06-E", "2C7C:0306", "EP06-E_lte.scn", "E"},
    {"MC7455", "1199:9071", "MC7455_lte.scn", ""},   {"MC7430", "1199:9071", "MC7430_lte.scn", ""},
    {"EM7565", "1199:9091", "EM7565_lte.scn", ""},
};

// What a router's configuration holds before the cellular host starts: one SIM, in slot A.
constexpr const char *kSeed =
    "0x001E4000 uint 0\n"
    "0x801E7560 uint 1\n"
    "0x001E7020 uint 1\n"
    "0x001E7070 uint 5\n";

volatile sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }

void usage(std::FILE *to) {
  std::fprintf(to, "usage: routerbox demo [--modem NAME] [--seconds N]\n  NAME:");
  for (const DemoModem &m : kModems) std::fprintf(to, " %s", m.name);
  std::fprintf(
      to, " (default EC25-E)\n  N: how long to run, 1 to 86400 seconds (default 60); Ctrl-C stops earlier\n");
}

// `kvstore dump` lines: 0x801E0D01 str "EC25" / 0x801E0E01 uint 77.
std::map<std::string, std::string> parse_dump(const std::string &text) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line{text.data() + pos, end - pos};
    pos = end + 1;
    size_t a = line.find(' ');
    if (a == std::string_view::npos) continue;
    size_t b = line.find(' ', a + 1);
    if (b == std::string_view::npos) continue;
    std::string key{line.substr(0, a)};
    // Keys as the dump writes them: "0x" and upper-case hexadecimal digits.
    for (size_t i = 2; i < key.size(); ++i)
      key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    std::string_view value = line.substr(b + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
      std::string v;
      for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
          ++i;
          if (value[i] == 'x' && i + 2 < value.size()) {
            i += 2;  // control bytes are not shown
            continue;
          }
          if (value[i] == 'n' || value[i] == 'r' || value[i] == 't') continue;
        }
        v.push_back(value[i]);
      }
      out[key] = v;
    } else {
      out[key] = std::string(value);
    }
  }
  return out;
}

std::string get(const std::map<std::string, std::string> &m, const char *key, const char *none = "-") {
  auto it = m.find(key);
  return it == m.end() || it->second.empty() ? none : it->second;
}

// nasprobe's report lines (name=value) of one section: "LTE Info" starts the LTE cell's lines of the
// cell-location report; "" takes the lines before any section header.
std::map<std::string, std::string> report_section(const std::string &text, std::string_view section) {
  std::map<std::string, std::string> out;
  std::string_view current;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line{text.data() + pos, end - pos};
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (line.size() > 5 && line.substr(line.size() - 5) == " Info") current = line;
      continue;
    }
    if (current == section) out.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return out;
}

// The serving cell as nasprobe reports it: PCI, TAC and EARFCN of the LTE cell, and the carrier
// aggregation state (primary and active secondary bands). "" when the reports hold no LTE cell.
std::string serving_cell(const std::string &cell_report, const std::string &ca_report) {
  auto lte = report_section(cell_report, "LTE Info");
  if (lte.empty()) return {};
  std::string s = "PCI " + get(lte, "ServingCellID(DIGIT)") + " TAC " + get(lte, "TAC(DIGIT)") + " EARFCN " +
                  get(lte, "ARFCN");
  auto ca = report_section(ca_report, "");
  // Secondary cell state 2: activated.
  if (get(ca, "ScellState") == "2" && get(ca, "PcellBand") != "-")
    s += " CA B" + get(ca, "PcellBand") + "+B" + get(ca, "ScellBand");
  else
    s += " CA off";
  return s;
}

const char *sim_text(const std::string &v) {
  if (v == "1") return "ready";
  if (v == "2") return "no SIM";
  if (v == "-" || v == "0") return "unknown";
  return "locked";
}

}  // namespace

int run(int argc, char **argv) {
  const DemoModem *modem = &kModems[0];
  long seconds = 60;
  for (int i = 1; i < argc; ++i) {
    std::string_view a{argv[i]};
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    if ((a == "--modem" || a == "--seconds") && i + 1 < argc) {
      std::string_view v{argv[++i]};
      if (a == "--modem") {
        modem = nullptr;
        for (const DemoModem &m : kModems)
          if (strcasecmp(std::string(v).c_str(), m.name) == 0) modem = &m;
        if (modem == nullptr) {
          std::fprintf(stderr, "routerbox demo: unknown modem %.*s\n", static_cast<int>(v.size()), v.data());
          usage(stderr);
          return 2;
        }
      } else {
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
        if (ec != std::errc{} || p != v.data() + v.size() || seconds < 1 || seconds > 86400) {
          std::fprintf(stderr, "routerbox demo: --seconds takes 1 to 86400\n");
          return 2;
        }
      }
      continue;
    }
    std::fprintf(stderr, "routerbox demo: bad argument %s\n", argv[i]);
    usage(stderr);
    return 2;
  }

  char dir[] = "/tmp/routerbox-demo-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("routerbox demo: mkdtemp");
    return 125;
  }
  const std::string seed = std::string(dir) + "/seed.txt";
  {
    // The seed is the box's configuration, PIN codes and passwords among them: owner only.
    std::string text = kSeed;
    if (modem->variant[0] != '\0') text += std::string("0x801E2BC0 str \"") + modem->variant + "\"\n";
    if (!detail::write_file(seed, text, 0600)) {
      std::perror("routerbox demo: seed file");
      rmdir(dir);
      return 125;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  int status = 0;
  try {
    BoxOptions opts;
    opts.store_seed = seed;
    opts.modems.push_back(
        {modem->profile, std::string(CELLROUTER_SOURCE_DIR) + "/routerbox/scenarios/" + modem->scenario});
    Box box{opts};
    unlink(seed.c_str());
    rmdir(dir);
    std::printf("routerbox demo: %s (%s) in a box; wwanhostd polls every %d s for %ld s (Ctrl-C stops)\n",
                modem->name, modem->profile, kPollSeconds, seconds);
    std::fflush(stdout);
    int pid = 0;
    if (!box.start({"wwanhostd", "--poll", std::to_string(kPollSeconds)}, "/var/log/wwanhostd.log", &pid)) {
      std::fprintf(stderr, "routerbox demo: wwanhostd could not be started\n");
      return 1;
    }
    // A modem with a QMI node is also asked, each poll, for its serving cell through nasprobe.
    std::string qmi = box.sh("sed -n 's/^qmi //p' /var/run/modemsim.0.ready").out;
    while (!qmi.empty() && (qmi.back() == '\n' || qmi.back() == ' ')) qmi.pop_back();
    if (!qmi.empty() && !support::is_path_under(qmi, "/dev")) qmi.clear();
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::seconds(seconds);
    auto next = t0 + std::chrono::seconds(1);
    int polls = 0;
    while (!g_interrupted && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_until(std::min(next, end));
      if (g_interrupted || std::chrono::steady_clock::now() >= end) break;
      next += std::chrono::seconds(kPollSeconds);
      RunResult r = box.run({"kvstore", "dump"});
      auto m = parse_dump(r.out);
      const long t =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
      const std::string rssi = get(m, "0x801E5F00", "");
      std::string cell;
      if (!qmi.empty()) {
        RunResult c =
            box.sh("nasprobe -i " + qmi + " -m 1 -o /tmp/demo_cell >/dev/null 2>&1; cat /tmp/demo_cell");
        RunResult a =
            box.sh("nasprobe -i " + qmi + " -m 3 -o /tmp/demo_ca >/dev/null 2>&1; cat /tmp/demo_ca");
        cell = serving_cell(c.out, a.out);
      }
      std::printf(
          "[%4lds] model %-8s operator %-18s tech %-6s band %-10s RSSI %s dBm  signal %s%%  SIM %s%s%s\n", t,
          get(m, "0x801E0D01").c_str(), get(m, "0x801E1001").c_str(), get(m, "0x801E3E01").c_str(),
          get(m, "0x801E5230").c_str(), rssi.empty() || rssi == "0" ? "-" : ("-" + rssi).c_str(),
          get(m, "0x801E0E01").c_str(), sim_text(get(m, "0x801E3C01")), cell.empty() ? "" : "  ",
          cell.c_str());
      std::fflush(stdout);
      // Let the simulated signal drift once the modem is up, so the lines show the polls are live.
      static constexpr int kDrift[] = {0, -2, -3, -1, 1, 2};
      if (++polls >= 3) {
        const int csq = 24 + kDrift[polls % 6];
        // Bounded: a simulator that died leaves its control pipe without a reader, and a plain write
        // to it would wait for ever.
        box.sh("f=/var/run/modemsim-1-1.ctl; [ -p $f ] && timeout 2 sh -c \"echo 'set csq=" +
               std::to_string(csq) + ",99' > $f\"");
      }
    }
    std::printf("routerbox demo: stopping wwanhostd\n");
    box.run({"kill", "-TERM", std::to_string(pid)});
    // The daemon does not wait for a poll under way (it stops within about a second); the wait leaves
    // room for a loaded machine.
    RunResult w = box.sh("i=0; while kill -0 " + std::to_string(pid) +
                         " 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; "
                         "tail -n 3 /var/log/wwanhostd.log; kill -0 " +
                         std::to_string(pid) + " 2>/dev/null && exit 1; exit 0");
    std::fputs(w.out.c_str(), stdout);
    if (w.status != 0) {
      std::fprintf(stderr, "routerbox demo: wwanhostd did not stop within 10 s\n");
      status = 1;
    }
  } catch (const std::exception &e) {
    unlink(seed.c_str());
    rmdir(dir);
    std::fprintf(stderr, "routerbox demo: %s\n", e.what());
    return 125;
  }
  return status;
}

}  // namespace routerbox::demo

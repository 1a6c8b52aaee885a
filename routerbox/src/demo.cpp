// `routerbox demo`: the router in a box with a simulated modem and the cellular host daemon, showing
// what the web page would show, one line per poll, read from the box's configuration store.
#include "demo.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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

namespace routerbox::demo {
namespace {

constexpr int kPollSeconds = 5;

// What a router's configuration holds before the cellular host starts: one SIM, in slot A.
constexpr const char *kSeed =
    "0x001E4000 uint 0\n"
    "0x801E7560 uint 1\n"
    "0x001E7020 uint 1\n"
    "0x001E7070 uint 5\n";

std::string seed_text(const modems::Named &m) { return kSeed + modems::variant_seed(m); }

volatile sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }

void usage(std::FILE *to) {
  std::fprintf(to,
               "routerbox demo --modem-only: the cellular side alone, a simulated modem that wwanhostd brings\n"
               "up in a box, its status every poll\n"
               "usage: routerbox demo --modem-only [--modem NAME] [--scenario STATE] [--seconds N]\n  NAME:");
  for (const modems::Named &m : modems::all()) std::fprintf(to, " %s", m.name);
  std::fprintf(to, " (default EC25-E; routerbox modems lists them)\n  STATE:");
  for (const std::string &st : modems::states()) std::fprintf(to, " %s", st.c_str());
  std::fprintf(to,
               " (default lte: registered)\n  N: how long to run, 1 to 86400 seconds (default 60); Ctrl-C "
               "stops earlier\nExit status: 0 ran for N seconds, 1 the daemon failed, 2 bad usage, 125 the "
               "box could not be built, 130 stopped by Ctrl-C.\n");
}

int usage_error(const std::string &why) {
  std::fprintf(stderr, "routerbox demo: %s; see routerbox demo --help\n", why.c_str());
  return 2;
}

// The members of `modemstatus --json` by name ("model", "operator", "rssi_dbm", ...): every section's
// members are distinct, so one flat map holds them. Strings unescaped (escaped code points shown as
// '?'), numbers as written, null members left out.
std::map<std::string, std::string> parse_status(const std::string &json) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while ((pos = json.find('"', pos)) != std::string::npos) {
    const size_t name_end = json.find('"', pos + 1);
    if (name_end == std::string::npos) break;
    std::string name = json.substr(pos + 1, name_end - pos - 1);
    pos = name_end + 1;
    if (json.compare(pos, 2, ": ") != 0) continue;
    pos += 2;
    if (pos < json.size() && json[pos] == '"') {
      std::string v;
      for (++pos; pos < json.size() && json[pos] != '"'; ++pos) {
        if (json[pos] != '\\' || pos + 1 >= json.size()) {
          v.push_back(json[pos]);
          continue;
        }
        const char e = json[++pos];
        if (e == 'u') {
          pos += 4;
          v.push_back('?');
        } else if (e != 'n' && e != 'r' && e != 't' && e != 'b' && e != 'f') {
          v.push_back(e);
        }
      }
      ++pos;
      out[name] = v;
    } else if (pos < json.size() && json[pos] != '{') {
      const size_t end = json.find_first_of(",}", pos);
      std::string v = json.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (v != "null") out[name] = v;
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

}  // namespace

std::string serving_cell_now(const Box &box, const std::string &qmi_node) {
  RunResult c =
      box.sh("nasprobe -i " + qmi_node + " -m 1 -o /tmp/demo_cell >/dev/null 2>&1; cat /tmp/demo_cell");
  RunResult a = box.sh("nasprobe -i " + qmi_node + " -m 3 -o /tmp/demo_ca >/dev/null 2>&1; cat /tmp/demo_ca");
  return serving_cell(c.out, a.out);
}

void SignalDrift::step(const Box &box, int poll) {
  static constexpr int kDrift[] = {0, -2, -3, -1, 1, 2};
  if (poll < 3) return;
  if (base_ < 0) {
    // The host's csq (0x801E0F01) before any drift: the scenario's own value. 99 or none: no signal.
    RunResult r = box.run({"kvstore", "get", "0x801E0F01"});
    int csq = -1;
    const std::string &v = r.out;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), csq);
    if (r.status != 0 || ec != std::errc{} || (p != v.data() + v.size() && *p != '\n') || csq < 1 || csq > 31)
      return;
    base_ = csq;
  }
  const int csq = std::clamp(base_ + kDrift[poll % 6], 0, 31);
  // Bounded: a simulator that died leaves its control pipe without a reader, and a plain write to it
  // would wait for ever.
  box.sh("f=/var/run/modemsim-1-1.ctl; [ -p $f ] && timeout 2 sh -c \"echo 'set csq=" + std::to_string(csq) +
         ",99' > $f\"");
}

bool modem_by_name(const std::string &name, ModemSpec &modem, std::string &seed) {
  const modems::Named *m = modems::find(name);
  if (m == nullptr) return false;
  modem.profile = m->profile;
  modem.scenario = modems::scenario(*m, modems::kDefaultState);
  seed = seed_text(*m);
  return true;
}

std::string plain_seed() { return kSeed; }

std::string modem_names() {
  std::string out;
  for (const modems::Named &m : modems::all()) out += (out.empty() ? "" : " ") + std::string(m.name);
  return out;
}

int run(int argc, char **argv) {
  const modems::Named *modem = &modems::all()[0];
  std::string state = modems::kDefaultState;
  long seconds = 60;
  for (int i = 1; i < argc; ++i) {
    std::string_view a{argv[i]};
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    if (a != "--modem" && a != "--seconds" && a != "--scenario")
      return usage_error("unknown argument '" + std::string(a) + "'");
    if (i + 1 >= argc) return usage_error(std::string(a) + " needs a value");
    std::string_view v{argv[++i]};
    if (a == "--modem") {
      modem = modems::find(v);
      if (modem == nullptr)
        return usage_error("unknown modem '" + std::string(v) + "' (routerbox modems lists them)");
    } else if (a == "--scenario") {
      state = std::string(v);
    } else {
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
      if (ec != std::errc{} || p != v.data() + v.size() || seconds < 1 || seconds > 86400)
        return usage_error("--seconds takes 1 to 86400, not '" + std::string(v) + "'");
    }
  }
  const std::string scenario = modems::scenario(*modem, state);
  if (scenario.empty()) return usage_error("unknown scenario state '" + state + "'");

  char dir[] = "/tmp/routerbox-demo-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("routerbox demo: mkdtemp");
    return 125;
  }
  const std::string seed = std::string(dir) + "/seed.txt";
  {
    // The seed is the box's configuration, PIN codes and passwords among them: owner only.
    if (!detail::write_file(seed, kSeed, 0600)) {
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
    opts.modems.push_back({modem->profile, scenario});
    Box box{opts};
    unlink(seed.c_str());
    // The modem's variant, as `routerbox run --modem NAME` seeds it.
    if (std::string why; !modems::seed_variant(box, *modem, &why)) {
      std::fprintf(stderr, "routerbox demo: %s\n", why.c_str());
      rmdir(dir);
      return 125;
    }
    std::printf("routerbox demo: %s (%s, %s) in a box; wwanhostd polls every %d s for %ld s (Ctrl-C stops)\n",
                modem->name, modem->profile, state.c_str(), kPollSeconds, seconds);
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
    int lines = 0;
    SignalDrift drift;
    while (!g_interrupted && (std::chrono::steady_clock::now() < end || lines == 0)) {
      std::this_thread::sleep_until(std::min(next, end));
      // However short the run, it shows one line.
      if (g_interrupted || (std::chrono::steady_clock::now() >= end && lines > 0)) break;
      next += std::chrono::seconds(kPollSeconds);
      ++lines;
      // The modem as the host published it, read by name (exit 1: nothing published yet).
      RunResult r = box.run({"modemstatus", "--json"});
      const long t =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
      if (r.status != 0) {
        std::printf("[%4lds] waiting for the modem\u2026\n", t);
        std::fflush(stdout);
        continue;
      }
      auto m = parse_status(r.out);
      const std::string cell = qmi.empty() ? std::string() : serving_cell_now(box, qmi);
      std::printf(
          "[%4lds] model %-8s operator %-18s tech %-6s band %-10s RSSI %s dBm  signal %s%%  SIM %s%s%s\n", t,
          get(m, "model").c_str(), get(m, "operator").c_str(), get(m, "technology").c_str(),
          get(m, "band").c_str(), get(m, "rssi_dbm").c_str(), get(m, "quality_percent").c_str(),
          get(m, "state").c_str(), cell.empty() ? "" : "  ", cell.c_str());
      std::fflush(stdout);
      // Let the simulated signal drift once the modem is up, so the lines show the polls are live.
      drift.step(box, ++polls);
    }
    std::printf("routerbox demo: stopping wwanhostd\n");
    box.run({"kill", "-TERM", std::to_string(pid)});
    // The daemon does not wait for a poll under way (it stops within about a second); the wait leaves
    // room for a loaded machine.
    RunResult w = box.sh("i=0; while kill -0 " + std::to_string(pid) +
                         " 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; kill -0 " +
                         std::to_string(pid) + " 2>/dev/null && exit 1; exit 0");
    // The daemons' own lines go to files the box leaves behind, not between the status lines.
    std::string kept;
    for (const char *log : {"wwanhostd.log", "modemsim.log", "messages"}) {
      std::string text;
      if (detail::read_file(box.host_path(std::string("/var/log/") + log), text) &&
          detail::write_file(std::string(dir) + "/" + log, text, 0600))
        kept += std::string(kept.empty() ? "" : ", ") + log;
    }
    if (w.status != 0) {
      std::fprintf(stderr, "routerbox demo: wwanhostd did not stop within 10 s\n");
      status = 1;
    } else {
      std::printf("routerbox demo: wwanhostd: stopped; its log, the AT log and syslog: %s/{%s}\n", dir,
                  kept.c_str());
    }
  } catch (const std::exception &e) {
    unlink(seed.c_str());
    rmdir(dir);
    std::fprintf(stderr, "routerbox demo: %s\n", e.what());
    return 125;
  }
  // Stopped by Ctrl-C (or SIGTERM): the shell's convention for a command ended by SIGINT.
  if (status == 0 && g_interrupted) status = 130;
  return status;
}

}  // namespace routerbox::demo

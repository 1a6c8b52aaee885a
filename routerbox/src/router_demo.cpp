// `routerbox demo`: the whole router in one box, started in the router's boot order and put back as it
// was at the end. `--modem-only` keeps the cellular-only demo (demo.cpp).
#include "router_demo.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "cellrouter/keys.h"
#include "demo.h"
#include "routerbox/www.h"
#include "support/checks.h"

namespace routerbox::router_demo {
namespace {

constexpr int kPollSeconds = 5;
constexpr int kLiveViewSeconds = 30;  // the page asks again every 30 s; a view lasts 60 s
constexpr const char* kModemProfile = "2C7C:0125";
constexpr const char* kModemScenario = "EC25-E_lte.scn";
constexpr int kAccessPoints = 2;  // as many as the configuration enables
constexpr int kSteadyLoad = 3;

// The WAN and LAN links the traffic runs over: (interface, frames, bytes per frame), the frames a second
// being `frames` times kSteadyLoad. A `-peer` name sends into its partner (received traffic).
struct Flow {
  const char* ifname;
  int frames;
  int size;
};
constexpr Flow kFlows[] = {
    {"usbnet0-peer", 40, 1400}, {"usbnet0", 12, 300}, {"eth1-peer", 10, 900},
    {"br0", 16, 700},           {"br1", 8, 500},      {"ra0-air", 6, 400},
};

// The store keys of a poll line: what wwanhostd publishes for the web page.
struct Key {
  unsigned key;
  const char* name;
};
constexpr Key kStatusKeys[] = {
    {CSID_MODEL_NAME, "model"},  {CSID_OPERATOR_NAME, "operator"},
    {CSID_SERVICE_NAME, "tech"}, {CSID_BAND_NAME, "band"},
    {CSID_RSSI, "rssi"},         {CSID_SIGNAL_PERCENT, "signal"},
    {CSID_SIM_STATUS, "sim"},
};

// usagemond's view keys, one per monitor, first to last.
constexpr unsigned kFirstViewKey = CSID_CURRENT_TRAFFIC_VIEW, kLastViewKey = CSID_SIM_STRQUALITY_VIEW;

// A key as the kvstore tool takes it: "0x801E0D01".
std::string hex_key(unsigned key) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", key);
  return text;
}

constexpr const char* kUsagemondPid = "/var/run/usagemond.pid";
constexpr const char* kNatDir = "/tmp/nat";

// The listing of the packet filter and the interfaces, taken in the box.
constexpr const char* kListingScript =
    "for t in filter mangle nat; do echo \"## iptables $t\"; iptables -t $t -S; done; "
    "echo '## ip6tables filter'; ip6tables -S; "
    "for t in filter nat broute; do echo \"## ebtables $t\"; ebtables -t $t -L; done; "
    "echo '## interfaces'; ip -o link show | sed 's/^[0-9]*: //; s/[:@].*//' | sort";

// Read by the loops in run() and nowhere else: a Ctrl-C during boot() takes effect once boot() has
// returned, and stop() runs to its end regardless.
volatile sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }

// Empty lines are kept and a last line without a newline counts, while a final newline adds no
// empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Rules per table of a listing: "## TOOL TABLE" heads each table; iptables rules are its "-A" lines,
// ebtables rules every line that starts with an option.
std::map<std::string, int> rule_counts(const std::string& listing) {
  std::map<std::string, int> out;
  std::string table;
  for (const std::string& l : lines_of(listing)) {
    if (l.rfind("## ", 0) == 0) {
      table = l.substr(3);
      // Naming the entry creates it with 0, so a table without rules is still in the result.
      if (table != "interfaces") out[table];
      continue;
    }
    if (table.empty() || table == "interfaces") continue;
    // table holds the tool and the table, as in "iptables nat", so the prefix "ip" covers iptables
    // and ip6tables. Their policy and chain lines (-P, -N) are not counted: "-P INPUT ACCEPT"
    // followed by two "-A INPUT" lines makes 2.
    const bool ip = table.rfind("ip", 0) == 0;
    if (ip ? l.rfind("-A ", 0) == 0 : (!l.empty() && l[0] == '-')) ++out[table];
  }
  return out;
}

// "filter 5, mangle 11" for the tables whose count grew from `a` to `b`.
std::string growth(const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
  // Tables with an unchanged count are left out and the others carry a sign. From "iptables nat" 3
  // to 5, with "iptables mangle" at 0 in both, the text is "iptables nat +2". A table missing from
  // `a` counts from 0.
  std::string s;
  for (const auto& [table, n] : b) {
    auto it = a.find(table);
    const int d = n - (it == a.end() ? 0 : it->second);
    if (d == 0) continue;
    if (!s.empty()) s += ", ";
    s += table + " " + (d > 0 ? "+" : "") + std::to_string(d);
  }
  return s.empty() ? "none" : s;
}

// The VLANs the switch's VLAN table got with member ports: a VLAN table write (0x90, function 1) after
// member data (0x94) whose port map (bits 16-23) is not empty. The clearing pass writes no members.
std::set<unsigned> programmed_vlans(const std::string& access_log) {
  std::set<unsigned> out;
  // Kept from line to line, as the member data and the table write that uses it are separate log
  // lines. "w 94 00030000" sets members to 0x03; "w 90 80001002" then has function 1 and VLAN id
  // 2, so 2 is added. After member data with an empty port map the same write adds nothing.
  unsigned long members = 0;
  for (const std::string& l : lines_of(access_log)) {
    std::istringstream f(l);
    std::string op, reg, value;
    if (!(f >> op >> reg >> value) || op != "w") continue;
    const unsigned long r = std::strtoul(reg.c_str(), nullptr, 16);
    const unsigned long v = std::strtoul(value.c_str(), nullptr, 16);
    if (r == 0x94) members = (v >> 16) & 0xFF;
    if (r == 0x90 && ((v >> 12) & 0xF) == 1 && members != 0) out.insert(static_cast<unsigned>(v & 0xFFF));
  }
  return out;
}

// One dashboard document: its samples in order, each the values after one <time>.
using Sample = std::map<std::string, long long>;
// A small scanner for flat number elements, not an XML parser.
// "<time>1000</time><cpu_usage>7</cpu_usage>" gives one sample with time 1000 and cpu_usage 7. A
// document that breaks off in a tag or a value ends the scan and keeps the samples found so far.
std::vector<Sample> samples_of(const std::string& xml) {
  std::vector<Sample> out;
  size_t pos = 0;
  while ((pos = xml.find('<', pos)) != std::string::npos) {
    const size_t close = xml.find('>', pos);
    if (close == std::string::npos) break;
    const std::string tag = xml.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag == "datalist") continue;
    const size_t end = xml.find('<', pos);
    if (end == std::string::npos) break;
    long long v = 0;
    const char* first = xml.data() + pos;
    // Skips elements whose text does not begin with a number. Wrapper elements fall out here too,
    // since from_chars accepts neither white space nor an empty range.
    if (std::from_chars(first, xml.data() + end, v).ec != std::errc{}) continue;
    // A sample begins with its time and values ahead of the first time are dropped, so each sample
    // has a "time" entry. txrx_rate() depends on that with at("time").
    if (tag == "time") out.emplace_back();
    if (!out.empty()) out.back()[tag] = v;
  }
  return out;
}

// A document that cannot be opened reads as an empty string; it then yields no samples and poll()
// prints "-" for its values.
std::string read_doc(const Box& box, const std::string& name) {
  std::ifstream in(box.host_path("/tmp/dashboard/" + name));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Bytes per second of the sum of every "*_txrx" value over the last five seconds of samples (the
// traffic and the sampler both tick once a second, so one second alone may see no frame); -1 without
// two samples of different times.
double txrx_rate(const std::vector<Sample>& s) {
  if (s.size() < 2) return -1;
  // Times are in milliseconds. With samples each second from 1000 to 9000 the walk below stops at
  // 4000, the first one not older than 9000 - 5000. If the sums there are 20000 and at the end
  // 70000, the rate is 50000 * 1000 / 5000 = 10000 bytes per second.
  const long long last = s.back().at("time");
  size_t i = 0;
  while (i + 1 < s.size() && s[i].at("time") < last - 5000) ++i;
  // When the walk ends on the last sample, or on one with the same time, there is no interval to
  // divide by.
  if (s[i].at("time") >= last) return -1;
  auto sum = [](const Sample& x) {
    long long n = 0;
    for (const auto& [tag, v] : x)
      if (tag.size() > 5 && tag.compare(tag.size() - 5, 5, "_txrx") == 0) n += v;
    return n;
  };
  const Sample &a = s[i], &b = s.back();
  const long long dt = b.at("time") - a.at("time");
  const long long d = sum(b) - sum(a);
  // A sum that went down, as when a counter starts again, gives no rate rather than a negative
  // one.
  if (dt <= 0 || d < 0) return -1;
  return static_cast<double>(d) * 1000.0 / static_cast<double>(dt);
}

std::string rate_text(double r) {
  if (r < 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f kB/s", r / 1000.0);
  return buf;
}

std::string last_of(const std::vector<Sample>& s, const char* tag, const char* unit) {
  if (s.empty()) return "-";
  auto it = s.back().find(tag);
  return it == s.back().end() ? "-" : std::to_string(it->second) + unit;
}

// The value of a metric line "NAME VALUE" of the metrics file ("-" when the file has none: unknown).
std::string metric_of(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return "-";
  const size_t from = at + name.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

// Values other than 0, 1, 2 and empty are all shown as locked.
const char* sim_text(const std::string& v) {
  if (v == "1") return "ready";
  if (v == "2") return "no SIM";
  if (v.empty() || v == "0") return "unknown";
  return "locked";
}

void usage(std::FILE* to) {
  std::fprintf(
      to,
      "routerbox demo: the whole router booted in a box, with traffic and the dashboard page\n"
      "usage: routerbox demo [--seconds N] [--www PORT] [--root DIR]\n"
      "       routerbox demo --modem-only [--modem NAME] [--scenario STATE] [--seconds N]\n"
      "  The whole router in a box: the store seeded from config/router.cfg of the box's data\n"
      "  (%s), then vlan,\n"
      "  wanguard, acsdoc, wwanhostd (EC25-E simulated modem) and usagemond in the router's boot\n"
      "  order, traffic over the WAN and LAN links, one status line per %d s poll with the\n"
      "  dashboard's view, the dashboard page on 127.0.0.1:PORT (0, the default: a free port).\n"
      "  The end (time limit or Ctrl-C) stops the daemons, runs `vlan -c` and wanguard's undo files\n"
      "  and checks the packet filter and interfaces are as before the boot.\n"
      "  N: 1 to 86400 seconds (default 60). --root DIR: the router's programs, libraries, plug-ins\n"
      "  and pages from a staged root or the unpacked rootfs tarball (DIR/usr), as `run --root` takes.\n"
      "  --modem-only: the cellular-only demo (`routerbox demo --modem-only --help`).\n"
      "Exit status: 0 ran for N seconds and left everything as before, 1 a service failed or the\n"
      "  packet filter or the interfaces are not back as before, 2 bad usage, 125 the box could not\n"
      "  be built, 130 stopped by Ctrl-C.\n",
      data_dir().c_str(), kPollSeconds);
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "routerbox demo: %s; see routerbox demo --help\n", why.c_str());
  return 2;
}

// Parses straight into out, so a number outside lo..hi has already replaced the default when false
// is returned. The caller must not go on with it; run() exits.
bool parse_number(std::string_view v, long lo, long hi, long& out) {
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return ec == std::errc{} && p == v.data() + v.size() && out >= lo && out <= hi;
}

}  // namespace

std::string seed_path() { return data_dir() + "/config/router.cfg"; }

// stop() compares two of these as whole texts, so the script drops the interface numbers and sorts
// the names. An interface removed and made again gets a new number and would otherwise count as a
// difference.
std::string listing(const Box& box) { return box.sh(kListingScript).out; }

Router::Router(Options opts) : opts_(opts) {
  BoxOptions b;
  b.store_seed = seed_path();
  b.cpu_port = true;
  b.wifi_aps = true;
  b.veths = {{"usbnet0", "usbnet0-peer"}, {"eth1", "eth1-peer"}};
  b.modems.push_back({kModemProfile, data_dir() + "/scenarios/" + kModemScenario});
  b.ap_agent = kAccessPoints;
  b.root = opts_.root;
  box_ = std::make_unique<Box>(b);
}

// Covers the ways out that skip stop(), such as an exception after boot(). The result is lost
// here, so a caller that wants it calls stop() itself.
Router::~Router() {
  if (!stopped_) stop();
}

// Takes a printf format, so strings go in as c_str(). Each call flushes, which lets progress show
// at once in a pipe too; with a null out nothing is printed.
void Router::say(const char* fmt, ...) const {
  if (opts_.out == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(opts_.out, fmt, ap);
  va_end(ap);
  std::fflush(opts_.out);
}

bool Router::run_step(const char* what, const std::string& cmd, std::string* why) {
  RunResult r = box_->sh(cmd);
  if (r.status != 0) {
    // The steps keep their output in the box's logs: a reason the shell gave there is shown here.
    std::string said = trimmed(r.err);
    if (said.empty()) {
      const size_t log = cmd.find("> /var/log/");
      if (log != std::string::npos)
        said = trimmed(box_->sh("tail -n 3 " + cmd.substr(log + 2, cmd.find(' ', log + 2) - log - 2)).out);
    }
    if (said.empty() && r.status == 127) said = "not found";
    if (why) *why = std::string(what) + " failed (status " + std::to_string(r.status) + "): " + said;
    return false;
  }
  return true;
}

bool Router::boot(std::string* why) {
  // The router's own programs run in the box: from the build tree, or from a staged root (--root). The
  // tools package alone carries the box, the simulator and the store tool, not the router's services.
  const std::string missing = trimmed(
      box_->sh("for p in vlan wanguard acsdoc wwanhostd usagemond; do command -v $p >/dev/null || printf '%s ' $p; "
               "done")
          .out);
  if (!missing.empty()) {
    if (why)
      *why = "the router's programs are not here (" + missing +
             "): run the demo from a build tree (scripts/demo), or over the router's staged root or "
             "unpacked rootfs tarball with --root DIR";
    return false;
  }
  booted_ = true;  // from here on, stop() undoes what the boot did
  before_ = listing(*box_);
  const auto base = rule_counts(before_);
  say("routerbox demo: the whole router in a box: EC25-E (%s) on usbnet0, LAN groups br0 and br1 on the two\n"
      "  Ethernet ports and the APs, a second WAN on eth1; configuration %s\n",
      kModemProfile, seed_path().c_str());

  // 1. vlan: switch, VLAN interfaces, bridges (with their APs) and isolation rules.
  if (!run_step("vlan -r", "vlan -r > /var/log/vlan.log 2>&1", why)) return false;
  const std::string after_vlan = listing(*box_);
  const auto vlan_rules = rule_counts(after_vlan);
  std::string bridges, vifs;
  for (const std::string& l :
       lines_of(box_->sh("cd /sys/class/net && for b in */bridge; do b=${b%/bridge}; printf '%s [' $b; "
                         "ls $b/brif | tr '\\n' ' ' | sed 's/ $//'; echo ']'; done; ls -d eth0.* 2>/dev/null")
                    .out)) {
    if (l.rfind("eth0.", 0) == 0)
      vifs += (vifs.empty() ? "" : " ") + l;
    else if (l.find('[') != std::string::npos && l[0] != '*')
      bridges += (bridges.empty() ? "" : " ") + l;
  }
  std::string vids;
  std::string access_log;
  {
    std::ifstream in(box_->host_path(kSwitchLogPath));
    std::stringstream ss;
    ss << in.rdbuf();
    access_log = ss.str();
  }
  for (unsigned v : programmed_vlans(access_log)) vids += (vids.empty() ? "" : " ") + std::to_string(v);
  say("  vlan       bridges %s; VLAN interfaces %s; switch VLANs %s; rules %s\n",
      bridges.empty() ? "none" : bridges.c_str(), vifs.empty() ? "none" : vifs.c_str(),
      vids.empty() ? "none" : vids.c_str(), growth(base, vlan_rules).c_str());

  // 2. wanguard: the WAN access rules and their undo files.
  if (!run_step("wanguard", "wanguard > /var/log/wanguard.log 2>&1", why)) return false;
  const auto guard_rules = rule_counts(listing(*box_));
  const std::string undo =
      trimmed(box_->sh(std::string("ls ") + kNatDir + " | grep '\\.clr$' | tr '\\n' ' '").out);
  say("  wanguard   rules %s; undo files in %s: %s\n", growth(vlan_rules, guard_rules).c_str(), kNatDir,
      undo.c_str());

  // 3. acsdoc: the TR-069 WAN settings.
  if (!run_step("acsdoc", "acsdoc", why)) return false;
  const std::string json = trimmed(box_->sh("wc -c < /tmp/dtca/tr_setting.json").out);
  say("  acsdoc     /tmp/dtca/tr_setting.json written (%s bytes)\n", json.c_str());

  // 4. wwanhostd: the cellular host with the simulated modem.
  if (!box_->start({"wwanhostd", "--poll", std::to_string(kPollSeconds)}, "/var/log/wwanhostd.log",
                   &wwanhostd_)) {
    if (why) *why = "wwanhostd could not be started";
    return false;
  }
  say("  wwanhostd  pid %d, polls every %d s (log /var/log/wwanhostd.log)\n", wwanhostd_, kPollSeconds);
  qmi_ = trimmed(box_->sh("sed -n 's/^qmi //p' /var/run/modemsim.0.ready").out);
  if (!qmi_.empty() && !support::is_path_under(qmi_, "/dev")) qmi_.clear();

  // 5. usagemond: the dashboard's statistics (it daemonizes and writes its pid file), with its metrics
  // file on: it tells a known SINR from none, which the dashboard's document cannot.
  if (!run_step("usagemond",
                "kvstore set " + hex_key(CSID_DASHBOARD_METRICS_ENABLE) +
                    " int 1 && usagemond logs > /var/log/usagemond.log 2>&1",
                why))
    return false;
  const std::string pid = trimmed(box_->sh(std::string("i=0; while [ ! -s ") + kUsagemondPid +
                                           " ] && [ $i -lt 50 ]; do sleep 0.1; "
                                           "i=$((i+1)); done; cat " +
                                           kUsagemondPid)
                                      .out);
  if (pid.empty()) {
    if (why) *why = "usagemond wrote no pid file";
    return false;
  }
  // The daemon clears the view keys as it starts: ask once it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ask_live_views();
  say("  usagemond  pid %s, documents in /tmp/dashboard (linked into /usr/www)\n", pid.c_str());

  // Traffic over the WAN and LAN links at a steady rate, spread over each second, so that the
  // per-second charts show a line.
  std::vector<std::string> steady = {"routerbox", "traffic", "--steady"};
  std::string links;
  for (const Flow& f : kFlows) {
    steady.push_back(std::string(f.ifname) + ":" + std::to_string(f.frames * kSteadyLoad) + ":" +
                     std::to_string(f.size));
    links += (links.empty() ? "" : " ") + std::string(f.ifname);
  }
  if (!box_->start(steady, "/var/log/traffic.log", &traffic_)) {
    if (why) *why = "the traffic could not be started";
    return false;
  }
  say("  traffic    a steady stream over %s\n", links.c_str());

  if (opts_.www_port >= 0) {
    std::string e;
    const int port = serve_www(*box_, opts_.www_port, &e);
    if (port < 0) {
      if (why) *why = "the dashboard page: " + e;
      return false;
    }
    page_ = "http://127.0.0.1:" + std::to_string(port) + "/" + kDashboardPage;
    say("  dashboard  %s (live cellular signal, traffic, CPU, memory)\n", page_.c_str());
  }
  return true;
}

void Router::ask_live_views() const {
  std::string s;
  for (unsigned k = kFirstViewKey; k <= kLastViewKey; ++k) s += "kvstore set " + hex_key(k) + " int 1; ";
  box_->sh(s);
}

std::map<std::string, std::string> Router::read_keys() const {
  std::string script;
  for (const Key& k : kStatusKeys)
    script += std::string("printf '") + k.name + "='; kvstore get " + hex_key(k.key) +
              " 2>/dev/null | tr -d '\\n'; echo; ";
  std::map<std::string, std::string> out;
  for (const std::string& l : lines_of(box_->sh(script).out)) {
    const size_t eq = l.find('=');
    if (eq != std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return out;
}

void Router::poll(long t) {
  ++polls_;
  if (polls_ > 1 && (polls_ - 1) * kPollSeconds % kLiveViewSeconds == 0) ask_live_views();
  auto m = read_keys();
  auto v = [&](const char* name) {
    const std::string& s = m[name];
    return s.empty() ? std::string("-") : s;
  };
  const std::string rssi = m["rssi"];
  const std::string cell = qmi_.empty() ? std::string() : demo::serving_cell_now(*box_, qmi_);
  say("[%4lds] model %-8s operator %-14s tech %-5s band %-8s RSSI %s dBm  signal %s%%  SIM %s%s%s\n", t,
      v("model").c_str(), v("operator").c_str(), v("tech").c_str(), v("band").c_str(),
      rssi.empty() || rssi == "0" ? "-" : ("-" + rssi).c_str(), v("signal").c_str(), sim_text(m["sim"]),
      cell.empty() ? "" : "  ", cell.c_str());
  const auto sim = samples_of(read_doc(*box_, "sim_strquality_sec_0.xml"));
  const auto wan = samples_of(read_doc(*box_, "wan_traffic_sec_0.xml"));
  const auto lan = samples_of(read_doc(*box_, "lan_traffic_sec_0.xml"));
  const auto cpu = samples_of(read_doc(*box_, "cpu_usage_sec_0.xml"));
  const auto mem = samples_of(read_doc(*box_, "mem_usage_sec_0.xml"));
  const std::string metrics = read_doc(*box_, "metrics.txt");
  const std::string rsrp = metric_of(metrics, "router_cellular_rsrp_dbm{sim=\"1\"}");
  const std::string sinr = metric_of(metrics, "router_cellular_sinr_db{sim=\"1\"}");
  say("        dashboard: SIM1 RSSI %s  RSRP %s  SINR %s  WAN %s  LAN %s  CPU %s  memory %s\n",
      last_of(sim, "sim1_RSSI", " dBm").c_str(), (rsrp == "-" ? rsrp : rsrp + " dBm").c_str(),
      (sinr == "-" ? sinr : sinr + " dB").c_str(), rate_text(txrx_rate(wan)).c_str(),
      rate_text(txrx_rate(lan)).c_str(), last_of(cpu, "cpu_usage", "%").c_str(),
      mem.empty() || !mem.back().count("mem_usage")
          ? "-"
          : (std::to_string(mem.back().at("mem_usage") / 1024) + " MiB used").c_str());
  // Let the simulated signal drift once the modem is up, around its network's own level.
  if (opts_.drift) drift_.step(*box_, polls_);
}

// Ends the traffic and the daemons first, then undoes the network set-up and compares the
// listings. True means each process ended in time and the listing is the same as before the boot;
// the statuses of vlan -c and the undo files are printed but do not count. A second call, or one
// without a boot, does nothing and returns true.
bool Router::stop() {
  if (stopped_) return true;
  // Set before the work, so the destructor does not start over if something below throws.
  stopped_ = true;
  if (!booted_) return true;
  bool ok = true;
  say("routerbox demo: stopping\n");
  auto stop_pid = [&](const char* what, const std::string& pid) {
    // A process that was not started has pid 0 or no pid file, which is normal after a failed
    // boot.
    if (pid.empty() || pid == "0") return;
    // A TERM that cannot be delivered counts as stopped. Otherwise the script looks every 0.1 s,
    // up to 100 times, and status 1 means the process is still there after about 10 s.
    RunResult r = box_->sh("kill -TERM " + pid + " 2>/dev/null || exit 0; i=0; while kill -0 " + pid +
                           " 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; kill -0 " + pid +
                           " 2>/dev/null && exit 1; exit 0");
    if (r.status != 0) {
      say("  %s did not stop within 10 s\n", what);
      ok = false;
    }
  };
  stop_pid("the traffic", traffic_ ? std::to_string(traffic_) : "");
  // usagemond puts itself in the background, so its pid comes from its own file and not from
  // start() as for the other two.
  const std::string upid = trimmed(box_->sh(std::string("cat ") + kUsagemondPid + " 2>/dev/null").out);
  stop_pid("usagemond", upid);
  stop_pid("wwanhostd", wwanhostd_ ? std::to_string(wwanhostd_) : "");
  say("  daemons    stopped (wwanhostd: %s)\n",
      trimmed(box_->sh("tail -n 1 /var/log/wwanhostd.log").out).c_str());
  RunResult c = box_->sh("vlan -c > /var/log/vlan-clear.log 2>&1");
  say("  vlan -c    status %d\n", c.status);
  // wanguard's undo files as a teardown runs them: the per-WAN files, then the service rules, then the
  // two chains.
  RunResult u = box_->sh(std::string("cd ") + kNatDir +
                         " 2>/dev/null || exit 0; s=0; "
                         "for f in blkwan.wan*.clr blkwan.clr blkwan_ftp.clr blkwan_pkts.clr; do "
                         "[ -f \"$f\" ] || continue; sh \"$f\" || s=1; rm -f \"$f\"; printf '%s ' \"$f\"; "
                         "done; exit $s");
  say("  undo files %s(status %d)\n", u.out.c_str(), u.status);
  // Taken after both clean-ups, as each removes part of what the boot added.
  after_ = listing(*box_);
  if (after_ == before_) {
    say("routerbox demo: the packet filter and the interfaces are back to the pre-boot listing\n");
  } else {
    ok = false;
    say("routerbox demo: the packet filter and the interfaces differ from the pre-boot listing:\n");
    const auto a = lines_of(before_), b = lines_of(after_);
    // The sets serve for look-up; the loops walk the lists, so the lines print in listing order,
    // "-" for those lost and "+" for those new.
    const std::set<std::string> sa(a.begin(), a.end()), sb(b.begin(), b.end());
    for (const std::string& l : a)
      if (!sb.count(l)) say("  - %s\n", l.c_str());
    for (const std::string& l : b)
      if (!sa.count(l)) say("  + %s\n", l.c_str());
  }
  return ok;
}

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--modem-only") continue;
    std::vector<char*> rest(argv, argv + argc);
    rest.erase(rest.begin() + i);
    return demo::run(static_cast<int>(rest.size()), rest.data());
  }
  long seconds = 60, port = 0;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    std::string_view a{argv[i]};
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    if (a == "--root") {
      if (i + 1 >= argc) return usage_error("--root needs a value");
      root = argv[++i];
      continue;
    }
    if (a == "--seconds" || a == "--www") {
      if (i + 1 >= argc) return usage_error(std::string(a) + " needs a value");
      const std::string_view v{argv[++i]};
      const bool secs = a == "--seconds";
      if (!parse_number(v, secs ? 1 : 0, secs ? 86400 : 65535, secs ? seconds : port))
        return usage_error(std::string(a) + " takes " + (secs ? "1 to 86400" : "0 to 65535") + ", not '" +
                           std::string(v) + "'");
      continue;
    }
    if (a == "--modem" || a == "--scenario")
      return usage_error(std::string(a) + " belongs to the cellular-only demo (--modem-only)");
    return usage_error("unknown argument '" + std::string(a) + "'");
  }

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  try {
    Options o;
    o.www_port = static_cast<int>(port);
    o.root = root;
    Router router{o};
    std::string why;
    const bool up = router.boot(&why);
    if (!up) std::fprintf(stderr, "routerbox demo: %s\n", why.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::seconds(seconds);
    auto next = t0 + std::chrono::seconds(1);
    while (up && !g_interrupted && std::chrono::steady_clock::now() < end) {
      // Short sleeps, so Ctrl-C ends the run at once.
      while (!g_interrupted && std::chrono::steady_clock::now() < std::min(next, end))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (g_interrupted || std::chrono::steady_clock::now() >= end) break;
      next += std::chrono::seconds(kPollSeconds);
      router.poll(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count());
    }
    const bool clean = router.stop();
    if (!up || !clean) return 1;
    // Stopped by Ctrl-C (or SIGTERM): the shell's status of a command ended by SIGINT, as the
    // cellular-only demo gives.
    return g_interrupted ? 130 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "routerbox demo: %s\n", e.what());
    return 125;
  }
}

}  // namespace routerbox::router_demo

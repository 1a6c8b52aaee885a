// modemsim: one simulated USB modem inside a router box. Builds the modem's sysfs view, serves its
// serial ports through ptys linked as /dev/ttyUSBn, answers AT commands from a scenario, logs every
// command it received, and ends on SIGTERM, removing what it made.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profiles.h"
#include "qmi.h"
#include "qminode.h"
#include "responder.h"
#include "scenario.h"
#include "support/files.h"
#include "support/handles.h"
#include "sysfs.h"

namespace fs = std::filesystem;
using modemsim::Duration;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxPending = 8u << 20;  // bytes queued for one port while nobody reads it

#ifndef MODEMSIM_SCENARIO_DIR
#define MODEMSIM_SCENARIO_DIR "/usr/share/cellrouter/scenarios"
#endif
#ifndef MODEMSIM_SCENARIOS_FROM_PROGRAM
#define MODEMSIM_SCENARIOS_FROM_PROGRAM "../share/cellrouter/scenarios"
#endif

using support::Fd;

struct Options {
  std::string profile;
  std::string scenario;
  std::string ready;
  std::string log;     // "" = /var/log/modemsim.log for the first modem, modemsim-<device>.log after it
  std::string device;  // "" = the first free 1-N
  std::optional<unsigned> tty_base;   // default: after the ttyUSB nodes already in /dev
  std::optional<unsigned> net_index;  // default: N - 1 of the device 1-N
  std::optional<unsigned> devnum;     // default: N + 1
  std::string control;                // "" = /var/run/modemsim-<device>.ctl
  std::string dev_dir = "/dev";
  std::string qmi_scenario;  // "" = qmi-default.qmi among the scenarios
  std::string qmi_node;      // "" = cdc-wdmN
  bool list = false;
};

// Exit statuses; the help lists them.
constexpr int kExitFailed = 1;     // the simulation failed while it ran
constexpr int kExitUsage = 2;      // bad command line, unknown profile, a scenario that cannot be read
constexpr int kExitNotInBox = 3;   // /sys is not a box's private tmpfs

void usage(FILE* to) {
  std::fprintf(to,
               "modemsim: the router box's simulated USB modem (sysfs tree, AT and QMI ports, scenario)\n"
               "usage: modemsim --profile VVVV:PPPP|NAME [--scenario FILE|NAME] [--ready FILE] [--log FILE]\n"
               "                [--device 1-1] [--tty-base N] [--net-index N] [--devnum N] [--control FIFO]\n"
               "                [--qmi-scenario FILE|NAME] [--qmi-node NAME]\n"
               "       modemsim --list\n"
               "       modemsim --help | --version\n"
               "A scenario or QMI scenario NAME is a file of the scenario folder: $MODEMSIM_SCENARIO_DIR,\n"
               "else " MODEMSIM_SCENARIOS_FROM_PROGRAM
               " from this program's directory when it is there\n"
               "(installed), else " MODEMSIM_SCENARIO_DIR ".\n"
               "It runs only in a router box (routerbox run --modem ...), whose /sys and /dev it fills.\n"
               "Exit status: 0 stopped by SIGTERM or SIGINT (--list: listed), 1 the simulation failed,\n"
               "2 bad usage, an unknown profile or a scenario that cannot be read, 3 refused: not in a\n"
               "router box (/sys is not a private tmpfs).\n");
}

bool parse_unsigned(const char* s, unsigned& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s, &end, 10);
  if (errno || !end || *end || end == s || v > 1000) return false;
  out = static_cast<unsigned>(v);
  return true;
}

// The options, or nullopt with the reason in `why`.
std::optional<Options> parse_args(int argc, char** argv, std::string& why) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--list") {
      o.list = true;
      continue;
    }
    static const char* const kWithValue[] = {"--profile", "--scenario", "--ready",    "--log",
                                             "--device",  "--control",  "--qmi-scenario", "--qmi-node",
                                             "--tty-base", "--net-index", "--devnum"};
    if (std::find(std::begin(kWithValue), std::end(kWithValue), a) == std::end(kWithValue)) {
      why = "unknown option '" + a + "'";
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      why = a + " needs a value";
      return std::nullopt;
    }
    const char* v = argv[++i];
    if (a == "--profile")
      o.profile = v;
    else if (a == "--scenario")
      o.scenario = v;
    else if (a == "--ready")
      o.ready = v;
    else if (a == "--log")
      o.log = v;
    else if (a == "--device")
      o.device = v;
    else if (a == "--control")
      o.control = v;
    else if (a == "--qmi-scenario")
      o.qmi_scenario = v;
    else if (a == "--qmi-node") {
      // A bare node name such as cdc-wdm1 or qcqmi0: it becomes /dev/NAME.
      std::string_view n = v;
      if (n.empty() || n.size() > 31 || n.find('/') != std::string_view::npos || n == "." || n == "..") {
        why = "--qmi-node wants a bare node name (cdc-wdm1), not '" + std::string(v) + "'";
        return std::nullopt;
      }
      o.qmi_node = v;
    } else {
      unsigned n = 0;
      if (!parse_unsigned(v, n) || (a == "--devnum" && n == 0)) {
        why = a + " takes " + (a == "--devnum" ? "1" : "0") + " to 1000, not '" + v + "'";
        return std::nullopt;
      }
      if (a == "--tty-base")
        o.tty_base = n;
      else if (a == "--net-index")
        o.net_index = n;
      else
        o.devnum = n;
    }
  }
  if (!o.list && o.profile.empty()) {
    why = "no --profile given";
    return std::nullopt;
  }
  return o;
}

// The setting, else the scenarios installed with this program, else those it was built from.
std::string scenario_dir() {
  const char* env = std::getenv("MODEMSIM_SCENARIO_DIR");
  if (env && *env) return env;
  std::string installed = support::existing_dir_from(support::program_dir(), MODEMSIM_SCENARIOS_FROM_PROGRAM);
  return installed.empty() ? MODEMSIM_SCENARIO_DIR : installed;
}

// One serial port: the pty master the simulator talks through and a slave descriptor it keeps open
// so the master never reports a hang-up while readers come and go.
struct Port {
  modemsim::SerialNode node;
  Fd master;
  Fd slave;
  std::string slave_path;
  std::string link;  // /dev/ttyUSBn
  std::unique_ptr<modemsim::PortEngine> engine;
  std::string pending;  // due bytes not yet taken by the pty
  size_t dropped = 0;
};

void open_pty(Port& p, const std::string& dev_dir) {
  Fd m(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!m.ok() || grantpt(m.get()) != 0 || unlockpt(m.get()) != 0)
    throw std::runtime_error(std::string("cannot open a pty: ") + std::strerror(errno));
  char name[128];
  if (ptsname_r(m.get(), name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  Fd s(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!s.ok()) throw std::runtime_error(std::string("cannot open ") + name + ": " + std::strerror(errno));
  // No line-discipline echo or translation: the simulator echoes like a modem does. Readers may set
  // their own modes later (the AT reader asks for canonical input).
  termios t{};
  if (tcgetattr(s.get(), &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(s.get(), TCSANOW, &t);
  }
  p.slave_path = name;
  p.master = std::move(m);
  p.slave = std::move(s);
  p.link = dev_dir + "/" + p.node.tty;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(p.link, ec))) fs::remove(p.link, ec);
  fs::create_symlink(p.slave_path, p.link, ec);
  if (ec) throw std::runtime_error("cannot link " + p.link + ": " + ec.message());
}

void write_atomically(const std::string& path, const std::string& content) {
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + tmp);
  std::fputs(content.c_str(), f);
  bool ok = std::fflush(f) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot write " + path);
}

class CommandLog {
 public:
  explicit CommandLog(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    fd_ = Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
    if (!fd_.ok()) throw std::runtime_error("cannot open command log " + path + ": " + std::strerror(errno));
  }
  // One write per line, so a reader never sees half a command.
  void add(const std::string& cmd) {
    std::string line = cmd + "\n";
    ssize_t n = ::write(fd_.get(), line.data(), line.size());
    (void)n;
  }

 private:
  Fd fd_;
};

// Fills in what the command line left open so that a second modem in the same box gets its own
// sysfs name, nodes and log.
void choose_defaults(Options& o) {
  unsigned index = 1;
  if (o.device.empty()) {
    while (fs::exists(fs::symlink_status("/sys/bus/usb/devices/1-" + std::to_string(index)))) ++index;
    o.device = "1-" + std::to_string(index);
  } else {
    unsigned bus = 0, port = 0;
    if (std::sscanf(o.device.c_str(), "%u-%u", &bus, &port) == 2 && port > 0) index = port;
  }
  if (!o.net_index) o.net_index = index - 1;
  if (!o.devnum) o.devnum = index + 1;
  if (!o.tty_base) {
    unsigned next = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(o.dev_dir, ec)) {
      std::string name = e.path().filename().string();
      unsigned n = 0;
      char extra = 0;
      if (std::sscanf(name.c_str(), "ttyUSB%u%c", &n, &extra) == 1) next = std::max(next, n + 1);
    }
    o.tty_base = next;
  }
  if (o.log.empty())
    o.log = o.device == "1-1" ? "/var/log/modemsim.log" : "/var/log/modemsim-" + o.device + ".log";
  if (o.control.empty()) o.control = "/var/run/modemsim-" + o.device + ".ctl";
}

// The control channel: a FIFO on which a test writes lines ("urc at +CREG: 0", "set sim=absent") to make
// the modem act now; after each batch the file CONTROL.ack holds "COUNT RESULT" of the last line.
class Control {
 public:
  explicit Control(std::string path) : path_(std::move(path)), ack_(path_ + ".ack") {
    std::error_code ec;
    fs::create_directories(fs::path(path_).parent_path(), ec);
    ::unlink(path_.c_str());
    if (::mkfifo(path_.c_str(), 0600) != 0)
      throw std::runtime_error("cannot make control FIFO " + path_ + ": " + std::strerror(errno));
    // Read-write, so the FIFO never reports end of file between writers.
    fd_ = Fd(::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd_.ok()) throw std::runtime_error("cannot open " + path_);
    write_atomically(ack_, "0 ok\n");
  }
  ~Control() {
    ::unlink(path_.c_str());
    ::unlink(ack_.c_str());
  }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Reads what is there and hands each complete line to `handle`, which returns "" or an error text.
  template <typename Handler>
  void read(Handler&& handle) {
    char buf[4096];
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n <= 0) return;
    pending_.append(buf, static_cast<size_t>(n));
    if (pending_.size() > 65536) pending_.clear();  // no line is that long: drop the garbage
    bool any = false;
    std::string result = "ok";
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      std::string err = handle(line);
      result = err.empty() ? "ok" : "error: " + err;
      if (!err.empty()) std::fprintf(stderr, "modemsim: control: %s: %s\n", line.c_str(), err.c_str());
      ++count_;
      any = true;
    }
    if (any) write_atomically(ack_, std::to_string(count_) + " " + result + "\n");
  }

 private:
  std::string path_;
  std::string ack_;
  Fd fd_;
  std::string pending_;
  unsigned long count_ = 0;
};

struct Due {
  size_t port;
  std::string bytes;
};

struct Periodic {
  Clock::time_point next;
  Duration period;
  size_t port;
  std::string bytes;
};

int run(Options o) {
  const modemsim::Profile* profile = modemsim::find_profile(o.profile);
  if (!profile) {
    std::fprintf(stderr, "modemsim: unknown profile '%s' (see --list)\n", o.profile.c_str());
    return 2;
  }

  // Building the tree on the host's real sysfs or /dev would touch the workstation: refuse.
  if (!modemsim::on_tmpfs("/sys")) {
    std::fprintf(stderr,
                 "modemsim: not in a router box (/sys is not a private tmpfs); it would build its device "
                 "tree in this machine's /sys and /dev. Run it in a box (routerbox run --modem %s -- ...)\n",
                 o.profile.c_str());
    return kExitNotInBox;
  }

  // The default scenario of the profile, then the given one on top.
  const std::string default_path = scenario_dir() + "/" + modemsim::default_scenario_name(*profile);
  modemsim::IncludeResolver resolve = [&](std::string_view arg, std::string_view including) -> std::string {
    if (arg == "default") return default_path;
    fs::path p(arg);
    if (p.is_absolute()) return p.string();
    // Beside the including file first; a bare name found nowhere there is a shipped scenario file, so
    // a scenario of one's own (kept anywhere, or copied into a box) includes the shipped ones by name.
    const fs::path beside = fs::path(including).parent_path() / p;
    std::error_code ec;
    if (fs::exists(beside, ec) || arg.find('/') != std::string_view::npos) return beside.string();
    const fs::path shipped = fs::path(scenario_dir()) / p;
    return fs::exists(shipped, ec) ? shipped.string() : beside.string();
  };
  modemsim::Scenario scenario;
  if (fs::exists(default_path))
    modemsim::load_scenario(default_path, scenario, resolve);
  else
    std::fprintf(stderr, "modemsim: no default scenario %s; built-in answers only\n", default_path.c_str());
  if (!o.scenario.empty()) {
    // A bare name ("pin-locked") is one of the shipped scenarios.
    std::string path = o.scenario;
    if (!fs::exists(path) && path.find('/') == std::string::npos) {
      path = scenario_dir() + "/" + o.scenario;
      if (!fs::exists(path)) path += ".scn";
    }
    modemsim::load_scenario(path, scenario, resolve);
  }


  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGHUP);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  Fd sigfd(signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!sigfd.ok()) throw std::runtime_error("signalfd failed");
  signal(SIGPIPE, SIG_IGN);

  choose_defaults(o);
  modemsim::Layout layout = modemsim::plan_layout(*profile, o.device, *o.tty_base, *o.net_index, *o.devnum);
  if (!layout.wdm.empty() && !o.qmi_node.empty()) layout.wdm = o.qmi_node;
  // The QMI side: the default answers, then the given ones on top.
  modemsim::QmiScenario qmi_plan;
  if (!layout.wdm.empty()) {
    const std::string qmi_default = scenario_dir() + "/qmi-default.qmi";
    if (fs::exists(qmi_default)) modemsim::load_qmi_scenario(qmi_default, qmi_plan);
    // The network of the AT scenario, then what the command line adds on top.
    if (!scenario.qmi.empty()) modemsim::load_qmi_scenario(scenario.qmi, qmi_plan);
    if (!o.qmi_scenario.empty()) {
      std::string path = o.qmi_scenario;
      if (!fs::exists(path) && path.find('/') == std::string::npos) {
        path = scenario_dir() + "/" + o.qmi_scenario;
        if (!fs::exists(path)) path += ".qmi";
      }
      modemsim::load_qmi_scenario(path, qmi_plan);
    }
  }
  const modemsim::Scenario plan = std::move(scenario);  // every plug-in starts from it afresh
  CommandLog log(o.log);
  Control control(o.control);

  std::unique_ptr<modemsim::SysfsTree> tree;
  std::unique_ptr<modemsim::Modem> modem;
  std::vector<Port> ports(layout.serial.size());
  std::multimap<Clock::time_point, Due> due;
  std::vector<Periodic> periodic;
  std::unique_ptr<modemsim::QmiNode> qmi_node;
  std::unique_ptr<modemsim::QmiEngine> qmi;
  std::multimap<Clock::time_point, std::string> qmi_due;  // whole messages for the node
  struct QmiTimer {
    Clock::time_point next;
    Duration period;  // 0 = once
    modemsim::QmiEvent event;
  };
  std::vector<QmiTimer> qmi_timers;

  // Plugged in: the sysfs tree, a fresh modem state, the ports and their start-up lines.
  auto plug = [&] {
    tree = std::make_unique<modemsim::SysfsTree>(*profile, layout);
    modem = std::make_unique<modemsim::Modem>(*profile, plan);
    const Clock::time_point at = Clock::now();
    for (size_t i = 0; i < ports.size(); ++i) {
      ports[i].node = layout.serial[i];
      open_pty(ports[i], o.dev_dir);
      ports[i].engine = std::make_unique<modemsim::PortEngine>(*modem, ports[i].node.tty, ports[i].node.role);
      std::vector<modemsim::Emission> out;
      std::vector<const modemsim::Timed*> every;
      ports[i].engine->start(out, every);
      for (auto& e : out) due.emplace(at + e.after, Due{i, std::move(e.bytes)});
      for (const modemsim::Timed* t : every)
        periodic.push_back({at + t->time, t->time, i, modemsim::timed_bytes(*t)});
    }
    if (!layout.wdm.empty()) {
      // Without FUSE the modem still works over AT; only its QMI node is missing.
      try {
        qmi_node = std::make_unique<modemsim::QmiNode>(o.dev_dir + "/" + layout.wdm);
        qmi = std::make_unique<modemsim::QmiEngine>(qmi_plan);
        for (const modemsim::QmiEvent& e : qmi_plan.events) {
          Duration period = e.when == modemsim::QmiEvent::When::every ? e.time : Duration{0};
          qmi_timers.push_back({at + e.time, period, e});
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "modemsim: no QMI node: %s\n", e.what());
        qmi_node.reset();
      }
    }
  };
  // Unplugged: ports and tree go; readers of the ports see them hang up.
  auto unplug = [&] {
    std::error_code ec;
    for (Port& p : ports) {
      if (!p.link.empty()) fs::remove(p.link, ec);
      p.link.clear();
      p.engine.reset();
      p.master.reset();
      p.slave.reset();
      p.pending.clear();
    }
    due.clear();
    periodic.clear();
    qmi_due.clear();
    qmi_timers.clear();
    qmi_node.reset();
    qmi.reset();
    modem.reset();
    tree.reset();
  };
  struct Unplug {
    std::function<void()> fn;
    ~Unplug() { fn(); }
  } unplug_at_exit{unplug};
  plug();

  auto write_ready = [&] {
    if (o.ready.empty()) return;
    // Lines: "tty NODE ROLE INTERFACE PTS", then "net NAME" and "ctrl NAME" when there is a network
    // interface.
    std::string r = "pid " + std::to_string(getpid()) + "\nprofile " + std::string(profile->id) +
                    "\ndevice " + layout.device + "\nlog " + o.log + "\ncontrol " + control.path() + "\n";
    for (const Port& p : ports)
      r += "tty " + p.node.tty + " " + std::string(modemsim::role_name(p.node.role)) + " " +
           std::to_string(p.node.interface) + " " + p.slave_path + "\n";
    if (!layout.net.empty()) r += "net " + layout.net + "\nctrl " + layout.wdm + "\n";
    if (qmi_node) r += "qmi " + qmi_node->path() + "\n";
    std::error_code ec;
    fs::create_directories(fs::path(o.ready).parent_path(), ec);
    write_atomically(o.ready, r);
  };
  write_ready();

  // A reset asked for by a command or a control line: gone a moment after the answer, back later.
  constexpr Duration kAnswerFlush{100};
  const Clock::time_point never = Clock::time_point::max();
  Clock::time_point unplug_at = never;
  Clock::time_point replug_at = never;
  Duration away{0};
  auto take_reset = [&](Clock::time_point now) {
    if (!modem || !modem->state().reset_after) return;
    away = *modem->state().reset_after;
    modem->state().reset_after.reset();
    unplug_at = now + kAnswerFlush;
  };

  // One control line: what it asks for happens now.
  auto handle = [&](std::string_view line) -> std::string {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!modem) return "the modem is unplugged";
    size_t sp = line.find(' ');
    std::string_view word = line.substr(0, sp);
    std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    if (word == "set") {
      std::string why;
      auto setting = modemsim::parse_setting(rest, &why);
      if (!setting) return why;
      for (Port& p : ports) p.engine->apply(*setting);
      take_reset(Clock::now());
      return {};
    }
    if (word == "qmi") {
      // "qmi wds-status STATUS [RECONFIG]": a packet-service indication on the QMI node now.
      if (!qmi_node) return "the modem has no QMI node";
      auto e = modemsim::parse_qmi_event(rest);
      if (!e) return "qmi wds-status STATUS [RECONFIG]";
      qmi_due.emplace(Clock::now(), qmi->indication(*e));
      return {};
    }
    if (word != "urc" && word != "raw" && word != "nmea" && word != "flood") return "unknown control word";
    size_t sp2 = rest.find(' ');
    if (sp2 == std::string_view::npos) return "needs a port and a text";
    std::string_view scope = rest.substr(0, sp2);
    std::string_view text = rest.substr(sp2 + 1);
    unsigned count = 1;
    if (word == "flood") {
      size_t sp3 = text.find(' ');
      std::string n(text.substr(0, sp3));
      if (sp3 == std::string_view::npos || !parse_unsigned(n.c_str(), count) || count == 0)
        return "flood needs a count";
      text = text.substr(sp3 + 1);
    }
    auto unescaped = modemsim::unescape(text);
    if (!unescaped) return "bad escape";
    modemsim::Timed t;
    t.text = *unescaped;
    t.count = count;
    t.nmea = word == "nmea";
    std::string bytes = word == "raw" ? *unescaped : modemsim::timed_bytes(t);
    bool any = false;
    Clock::time_point at = Clock::now();
    for (size_t i = 0; i < ports.size(); ++i) {
      if (!modemsim::scope_covers(scope, ports[i].node.tty, ports[i].node.role)) continue;
      due.emplace(at, Due{i, bytes});
      any = true;
    }
    return any ? std::string{} : "no port " + std::string(scope);
  };

  std::vector<pollfd> pfds(ports.size() + 3);
  const size_t qmi_slot = ports.size() + 1;
  std::function<void(std::string_view)> qmi_written = [&](std::string_view bytes) {
    if (!qmi) return;
    std::vector<modemsim::QmiEmission> out;
    size_t seen = qmi->requests().size();
    qmi->feed(bytes, out);
    for (size_t k = seen; k < qmi->requests().size(); ++k) log.add("qmi: " + qmi->requests()[k]);
    Clock::time_point t = Clock::now();
    for (auto& e : out) qmi_due.emplace(t + e.after, std::move(e.bytes));
  };
  char buf[4096];
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= unplug_at) {
      unplug();
      unplug_at = never;
      replug_at = now + away;
    }
    if (now >= replug_at) {
      replug_at = never;
      plug();
      write_ready();
    }
    // Move what is due into the ports' queues.
    while (!due.empty() && due.begin()->first <= now) {
      Due& d = due.begin()->second;
      Port& p = ports[d.port];
      if (p.pending.size() + d.bytes.size() <= kMaxPending)
        p.pending += d.bytes;
      else
        p.dropped += d.bytes.size();
      due.erase(due.begin());
    }
    for (Periodic& t : periodic) {
      while (t.next <= now) {
        Port& p = ports[t.port];
        if (p.pending.size() + t.bytes.size() <= kMaxPending)
          p.pending += t.bytes;
        else
          p.dropped += t.bytes.size();
        t.next += t.period;
      }
    }
    for (QmiTimer& t : qmi_timers) {
      while (qmi && t.next <= now) {
        qmi_due.emplace(now, qmi->indication(t.event));
        if (t.period.count() <= 0) {
          t.next = never;
          break;
        }
        t.next += t.period;
      }
    }
    while (!qmi_due.empty() && qmi_due.begin()->first <= now) {
      if (qmi_node) qmi_node->push(std::move(qmi_due.begin()->second));
      qmi_due.erase(qmi_due.begin());
    }
    for (Port& p : ports) {
      while (p.master.ok() && !p.pending.empty()) {
        ssize_t n = ::write(p.master.get(), p.pending.data(), p.pending.size());
        if (n <= 0) break;
        p.pending.erase(0, static_cast<size_t>(n));
      }
    }

    Clock::time_point wake = std::min(unplug_at, replug_at);
    if (!due.empty()) wake = std::min(wake, due.begin()->first);
    for (const Periodic& t : periodic) wake = std::min(wake, t.next);
    for (const QmiTimer& t : qmi_timers) wake = std::min(wake, t.next);
    if (!qmi_due.empty()) wake = std::min(wake, qmi_due.begin()->first);
    int timeout = -1;
    if (wake != never) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long>(ms, 0, 60000));
    }
    for (size_t i = 0; i < ports.size(); ++i) {
      // poll() skips a negative descriptor: an unplugged port.
      pfds[i] = {ports[i].master.get(), static_cast<short>(POLLIN | (ports[i].pending.empty() ? 0 : POLLOUT)),
                 0};
    }
    pfds[ports.size()] = {control.fd(), POLLIN, 0};
    pfds[qmi_slot] = {qmi_node ? qmi_node->fd() : -1, POLLIN, 0};
    pfds.back() = {sigfd.get(), POLLIN, 0};
    // While bytes wait for a reader, look again now and then: a full pty does not always wake us.
    bool waiting = false;
    for (const Port& p : ports) waiting = waiting || !p.pending.empty();
    if (waiting && (timeout < 0 || timeout > 20)) timeout = 20;
    int rc = ::poll(pfds.data(), pfds.size(), timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      std::perror("modemsim: poll");
      return kExitFailed;
    }
    if (pfds.back().revents & POLLIN) {
      signalfd_siginfo si{};
      ssize_t n = ::read(sigfd.get(), &si, sizeof si);
      (void)n;
      break;
    }
    if (pfds[ports.size()].revents & POLLIN) control.read(handle);
    if (qmi_node && (pfds[qmi_slot].revents & POLLIN)) qmi_node->serve(qmi_written);
    now = Clock::now();
    for (size_t i = 0; i < ports.size(); ++i) {
      if (!(pfds[i].revents & POLLIN) || !ports[i].master.ok()) continue;
      ssize_t n = ::read(ports[i].master.get(), buf, sizeof buf);
      if (n <= 0) continue;
      std::vector<modemsim::Emission> out;
      std::vector<std::string> commands;
      ports[i].engine->feed(std::string_view(buf, static_cast<size_t>(n)), out, commands);
      for (const std::string& c : commands) log.add(c);
      for (auto& e : out) due.emplace(now + e.after, Due{i, std::move(e.bytes)});
      take_reset(now);
    }
  }

  for (const Port& p : ports)
    if (p.dropped)
      std::fprintf(stderr, "modemsim: %s: %zu bytes dropped, nobody read them\n", p.node.tty.c_str(),
                   p.dropped);
  if (!o.ready.empty()) {
    std::error_code ec;
    fs::remove(o.ready, ec);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("modemsim (cellrouter) " CELLROUTER_VERSION "\n", stdout);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  std::string why;
  std::optional<Options> o = parse_args(argc, argv, why);
  if (!o) {
    std::fprintf(stderr, "modemsim: %s; see modemsim --help\n", why.c_str());
    return kExitUsage;
  }
  if (o->list) {
    for (const modemsim::Profile& p : modemsim::profiles()) {
      std::printf("%s %s", std::string(p.id).c_str(), std::string(p.name).c_str());
      for (const modemsim::InterfaceRow& r : p.interfaces) {
        if (r.driver == modemsim::Driver::qmi_wwan)
          std::printf(" %u:qmi_wwan", r.number);
        else
          std::printf(" %u:option/%s", r.number, std::string(modemsim::role_name(r.role)).c_str());
      }
      std::printf("\n");
    }
    return 0;
  }
  try {
    return run(*o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "modemsim: %s\n", e.what());
    return 2;
  }
}

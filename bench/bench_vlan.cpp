// One full vlan setup (the whole program run in-process: store reads and writes, the loader, the switch
// programming on the simulated MT7531 and every command line through _exec_cmd) against two baselines
// measured in the same run, each with the same switch accesses replayed on the simulated chip (with the
// VLAN table's 1 ms polls):
//   - bare: the same number of fork+exec of "sh -c true", the least a command line can cost. Goal: the
//     setup takes at most 1.10x of it;
//   - through the shell: the setup's own command lines, each run as fork+exec of "sh -c LINE", what a
//     runner without its direct path would pay. Goal: the setup takes at most 0.60x of it.
// The switch accesses alone are measured too: every side pays them alike, so the ratios are also given
// without them, for what the command lines themselves cost.
//
// The commands find stand-ins on PATH: every program the setup runs is a link to /bin/true, so each line
// costs its start and nothing of what the real tool would do, and a real ifconfig or iptables of the
// machine is never reached. The setup writes its undo scripts under /tmp: the program runs in a mount
// namespace of its own with a tmpfs on /tmp, emptied before every round, so each round is the same setup
// (the scripts never pile up) and the machine's /tmp is never touched.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvstore.h"
#include "ratio_reporter.h"
#include "switch_access.h"
#include "vlan.h"

namespace {

namespace fs = std::filesystem;

std::string g_dir;                    // the run's store, switch, stand-ins and trace, inside the private /tmp
std::vector<std::string> g_commands;  // the command lines of one setup, in order
std::vector<std::string> g_accesses;  // switch accesses of one setup
std::vector<std::string> g_tools;     // the programs those lines start

// A two-port router with one WAN and two LAN groups' worth of settings.
void seed_store() {
  int h = open_csman(nullptr, 0);
  write_csman_uc(h, 0x10600, 99);
  write_csman_uint(h, 0x934290, 1);
  write_csman_uint(h, 0x934240, 1);
  write_csman_uint(h, 0x934291, 1);
  write_csman_uint(h, 0x934241, 2);
  write_csman_ipaddr2(h, 0x10004, htonl(0xC0A80801));
  write_csman_ipaddr2(h, 0x10005, htonl(0xFFFFFF00));
  const unsigned char mac[6] = {2, 0, 0, 0, 0, 1};
  write_csman(h, 0x8000f341, mac, 6, 1);
  close_csman(h);
}

int run_vlan() {
  char arg0[] = "vlan", arg1[] = "-b", arg2[] = "0";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  return vlan::vlan_main(3, argv);
}

std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of this process with a fresh tmpfs on /tmp (in a user namespace of its own when the
// process is not root). Nothing of it outlives the process.
bool private_tmp(std::string* why) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      *why = std::string("unshare of a user and mount namespace: ") + std::strerror(errno);
      return false;
    }
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      *why = "cannot map the user into its namespace";
      return false;
    }
  } else if (::unshare(CLONE_NEWNS) != 0) {
    *why = std::string("unshare of a mount namespace: ") + std::strerror(errno);
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("bench_vlan", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    *why = std::string("tmpfs on a private /tmp: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Everything in /tmp but the run's own directory: the undo scripts and lists of the last round.
void clean_tmp() {
  const fs::path own = fs::path(g_dir).filename();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/tmp", ec))
    if (e.path().filename() != own) fs::remove_all(e.path(), ec);
}

// The programs a command line starts: the first word of the line and of every part of a pipe or list.
void add_programs(const std::string& line, std::set<std::string>& out) {
  bool at_start = true;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && at_start && word.find('/') == std::string::npos && word != "." &&
        word.find('=') == std::string::npos)
      out.insert(word);
    if (!word.empty()) at_start = false;
    word.clear();
  };
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      flush();
    } else if (c == '|' || c == ';' || c == '&') {
      flush();
      at_start = true;
    } else {
      word += c;
    }
  }
  flush();
}

// The command lines of the trace file, without their "[tid T] SOURCE:FUNCTION:LINE: " heads.
std::vector<std::string> traced_commands(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(path)) {
    const size_t head = l.find("] ");
    const size_t colon = head == std::string::npos ? head : l.find(": ", head);
    if (colon != std::string::npos) out.push_back(l.substr(colon + 2));
  }
  return out;
}

// One traced setup from a clean /tmp, with the runner's complaints in `errors`.
std::vector<std::string> traced_setup(const std::string& errors) {
  clean_tmp();
  const std::string trace = g_dir + "/trace";
  fs::remove(trace);
  ::setenv("CMDRUNNER_TRACE", trace.c_str(), 1);
  const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int saved = ::dup(2);
  ::dup2(err, 2);
  run_vlan();
  ::dup2(saved, 2);
  ::close(saved);
  ::close(err);
  ::unsetenv("CMDRUNNER_TRACE");
  return traced_commands(trace);
}

bool prepare(std::string* why) {
  g_dir = "/tmp/bench_vlan";
  fs::create_directories(g_dir + "/tools");
  ::setenv("KVSTORE_PATH", (g_dir + "/store").c_str(), 1);
  ::setenv(vlan::kSwitchSimEnv, (g_dir + "/switch").c_str(), 1);
  ::setenv("PATH", (g_dir + "/tools").c_str(), 1);
  seed_store();
  // A first setup with no tools names the programs; each gets its stand-in.
  std::set<std::string> programs;
  for (const std::string& c : traced_setup(g_dir + "/errors")) add_programs(c, programs);
  for (const std::string& p : programs) {
    std::error_code ec;
    fs::create_symlink("/bin/true", g_dir + "/tools/" + p, ec);
    g_tools.push_back(p);
  }
  // The setup the rounds repeat: every line must start its program.
  fs::remove(g_dir + "/switch/access.log");
  g_commands = traced_setup(g_dir + "/errors");
  g_accesses = lines_of(g_dir + "/switch/access.log");
  const std::string errors = text_of(g_dir + "/errors");
  if (errors.find("not found") != std::string::npos || errors.find("cannot execute") != std::string::npos) {
    *why = "a command of the setup did not start:\n" + errors;
    return false;
  }
  if (g_commands.empty() || g_accesses.empty()) {
    *why = "the traced setup ran no command or no switch access";
    return false;
  }
  return true;
}

// The setup's switch accesses on a simulated chip of the baseline's own.
void replay_switch(vlan::SwitchAccess& sw) {
  int polls = 0;
  for (const std::string& a : g_accesses) {
    char op[4] = {};
    unsigned x = 0, y = 0, z = 0;
    std::uint32_t v = 0;
    if (std::sscanf(a.c_str(), "%3s %x %x %x", op, &x, &y, &z) < 3) continue;
    const std::string o = op;
    if (o == "r") {
      if (x == 0x90 && polls++ < 16) ::usleep(1000);  // the VLAN table init's polls sleep first
      sw.reg_read(x, &v);
    } else if (o == "w") {
      sw.reg_write(x, y);
    } else if (o == "mr") {
      sw.mii_read(x, y, &v);
    } else if (o == "mw") {
      sw.mii_write(x, y, z);
    }
  }
}

bool spawn_shell(const char* line) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", line, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int st = 0;
  return pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) != 127;
}

// Each round starts from an empty /tmp, as the setup's rounds do; the cleaning is not timed.
void fresh_round(benchmark::State& state) {
  state.PauseTiming();
  clean_tmp();
  state.ResumeTiming();
}

void baseline(benchmark::State& state, bool own_lines) {
  std::string why;
  auto sw = vlan::open_switch_sim(g_dir + "/baseline-switch", &why);
  if (!sw) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    fresh_round(state);
    for (const std::string& c : g_commands) {
      if (!spawn_shell(own_lines ? c.c_str() : "true")) {
        state.SkipWithError(("sh -c did not run: " + c).c_str());
        return;
      }
    }
    replay_switch(*sw);
  }
}

void BM_Bare(benchmark::State& state) { baseline(state, false); }
void BM_ThroughShell(benchmark::State& state) { baseline(state, true); }

// The switch accesses alone: the share of every side that no command line changes (most of it the VLAN
// table's polls), for the ratios of the command lines' own cost.
void BM_SwitchOnly(benchmark::State& state) {
  std::string why;
  auto sw = vlan::open_switch_sim(g_dir + "/switch-only", &why);
  if (!sw) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    fresh_round(state);
    replay_switch(*sw);
  }
}

void BM_FullSetup(benchmark::State& state) {
  for (auto _ : state) {
    fresh_round(state);
    run_vlan();
  }
}

constexpr int kRepetitions = 9;
BENCHMARK(BM_Bare)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ThroughShell)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_FullSetup)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_SwitchOnly)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: a user namespace can only be entered while the process has one thread.
  std::string why;
  if (!private_tmp(&why)) {
    std::fprintf(stderr, "bench_vlan: no private /tmp for the setup's undo scripts (%s)\n", why.c_str());
    return 1;
  }
  // The sides take turns, so a change of the machine's load over the run weighs on all of them alike.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int nargs = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  argc = nargs;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // vlan's own lines are not the benchmark's output.
  const int out = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  const bool ready = prepare(&why);
  std::fflush(stdout);
  if (!ready) {
    ::dup2(out, 1);
    std::fprintf(stdout, "bench_vlan: %s\n", why.c_str());
    return 1;
  }
  bench::RatioReporter reporter;
  // The reporter writes to the saved standard output.
  FILE* report = ::fdopen(::dup(out), "w");
  struct StdoutSink : std::streambuf {
    FILE* f;
    int overflow(int c) override { return c == EOF ? 0 : std::fputc(c, f); }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), f));
    }
  } sink;
  sink.f = report;
  std::ostream os(&sink);
  reporter.SetOutputStream(&os);
  reporter.SetErrorStream(&os);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(report);

  std::string tools;
  for (const std::string& t : g_tools) tools += " " + t;
  std::fprintf(report, "\none setup: %zu command lines, %zu switch accesses; stand-ins:%s\n",
               g_commands.size(), g_accesses.size(), tools.c_str());
  for (const char* name : {"BM_Bare", "BM_ThroughShell", "BM_FullSetup", "BM_SwitchOnly"})
    if (reporter.median(name) > 0.0)
      std::fprintf(report, "%-16s min %7.2f ms  median %7.2f ms  max %7.2f ms\n", name, reporter.min(name),
                   reporter.median(name), reporter.max(name));
  const double setup = reporter.median("BM_FullSetup");
  const struct {
    const char* against;
    const char* name;
    double goal;
  } ratios[] = {{"bare sh -c true spawns", "BM_Bare", 1.10},
                {"its lines through sh", "BM_ThroughShell", 0.60}};
  for (const auto& r : ratios) {
    const double base = reporter.median(r.name);
    if (base > 0.0 && setup > 0.0)
      std::fprintf(
          report,
          "full setup / %-22s ratio %.3fx (medians; min/min %.3fx, max/max %.3fx)  goal <= %.2fx  %s\n",
          r.against, setup / base, reporter.min("BM_FullSetup") / reporter.min(r.name),
          reporter.max("BM_FullSetup") / reporter.max(r.name), r.goal,
          setup / base <= r.goal ? "met" : "MISSED");
  }
  // Without the switch's share, which every side pays alike: what the command lines themselves cost.
  const double sw = reporter.median("BM_SwitchOnly");
  for (const auto& r : ratios) {
    const double base = reporter.median(r.name);
    if (sw > 0.0 && base > sw && setup > sw)
      std::fprintf(report,
                   "  without the switch's %.2f ms: full setup / %-22s ratio %.3fx (medians; no goal)\n", sw,
                   r.against, (setup - sw) / (base - sw));
  }
  std::fclose(report);
  return 0;
}

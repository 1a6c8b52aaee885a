// One full vlan setup (the whole program run in-process: store reads and writes, the loader, the switch
// programming on the simulated MT7531 and every command line through _exec_cmd) against its bare cost:
// the same number of fork+exec of "sh -c true" plus the same switch accesses replayed on the simulated
// chip (with the VLAN table's 1 ms polls). The ratio (setup / bare) is printed at the end; goal <= 1.10.
//
// The command lines run with a PATH that holds no tools, so each costs what a spawn of the shell costs
// (the shell finds no command and ends): the benchmark measures vlan, not ifconfig or brctl.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvstore.h"
#include "ratio_reporter.h"
#include "switch_access.h"
#include "vlan.h"

namespace {

std::string g_dir;                    // the run's store, switch and trace
size_t g_commands = 0;                // command lines of one setup
std::vector<std::string> g_accesses;  // switch accesses of one setup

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

bool prepare() {
  char tmpl[] = "/tmp/bench_vlan.XXXXXX";
  if (!::mkdtemp(tmpl)) return false;
  g_dir = tmpl;
  std::filesystem::create_directory(g_dir + "/empty");
  ::setenv("KVSTORE_PATH", (g_dir + "/store").c_str(), 1);
  ::setenv(vlan::kSwitchSimEnv, (g_dir + "/switch").c_str(), 1);
  ::setenv("PATH", (g_dir + "/empty").c_str(), 1);
  seed_store();
  // One traced run counts the command lines and records the switch accesses of a setup.
  ::setenv("CMDRUNNER_TRACE", (g_dir + "/trace").c_str(), 1);
  run_vlan();
  ::unsetenv("CMDRUNNER_TRACE");
  g_commands = lines_of(g_dir + "/trace").size();
  g_accesses = lines_of(g_dir + "/switch/access.log");
  return g_commands > 0 && !g_accesses.empty();
}

void BM_Bare(benchmark::State& state) {
  std::string why;
  auto sw = vlan::open_switch_sim(g_dir + "/bare-switch", &why);
  if (!sw) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    for (size_t i = 0; i < g_commands; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", "true", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      int st = 0;
      ::waitpid(pid, &st, 0);
    }
    int polls = 0;
    for (const std::string& a : g_accesses) {
      char op[4] = {};
      unsigned x = 0, y = 0, z = 0;
      std::uint32_t v = 0;
      if (std::sscanf(a.c_str(), "%3s %x %x %x", op, &x, &y, &z) < 3) continue;
      std::string o = op;
      if (o == "r") {
        if (x == 0x90 && polls++ < 16) ::usleep(1000);  // the VLAN table init's polls sleep first
        sw->reg_read(x, &v);
      } else if (o == "w") {
        sw->reg_write(x, y);
      } else if (o == "mr") {
        sw->mii_read(x, y, &v);
      } else if (o == "mw") {
        sw->mii_write(x, y, z);
      }
    }
  }
}

void BM_FullSetup(benchmark::State& state) {
  for (auto _ : state) run_vlan();
}

constexpr int kRepetitions = 9;
BENCHMARK(BM_Bare)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_FullSetup)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  // The two sides take turns, so a change of the machine's load over the run weighs on both alike.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int nargs = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  argc = nargs;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // vlan's own lines and the shells' complaints about missing tools are not the benchmark's output.
  const int out = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  ::dup2(null, 1);
  const bool ready = prepare();
  std::fflush(stdout);
  ::dup2(out, 1);
  if (!ready) {
    std::fprintf(stdout, "bench_vlan: the traced setup ran no command or no switch access\n");
    return 1;
  }
  ::dup2(null, 1);  // vlan's lines during the runs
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

  double bare = reporter.median("BM_Bare");
  double setup = reporter.median("BM_FullSetup");
  std::fprintf(report, "\none setup: %zu command lines, %zu switch accesses\n", g_commands,
               g_accesses.size());
  if (bare > 0.0 && setup > 0.0)
    std::fprintf(report, "bare %.2f ms, full setup %.2f ms, ratio %.3fx (goal <= 1.10x)\n", bare, setup,
                 setup / bare);
  std::fclose(report);
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}

// usagemond: CPU time of one scheduler pass with all eleven monitors on, 75 interfaces and 128
// access-point records, against the bare reads that pass needs (the same /proc files, access-point
// files and keys read in a tight loop). Runs in a router box (the daemon's paths are literal).
// The ratio (pass / bare reads) is printed at the end; the goal is at most 1.5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dashboard_frame.h"
#include "dashboard_metrics.h"
#include "dashboard_netdev.h"
#include "kvstore.h"
#include "ratio_reporter.h"
#include "routerbox/box.h"

namespace {

using namespace usagemond;

int g_handle = -1;
scheduler g_sched;

void read_file(const char* path) {
  char buf[64 * 1024];
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::read(fd, buf, sizeof buf) > 0) {}
  ::close(fd);
}

void setup_once() {
  if (g_handle >= 0) return;
  std::string script = "set -e; mkdir -p /tmp/dashboard /tmp/aptraffic\n";
  for (int n = 0; n < 128; ++n)
    script +=
        "echo 'APMgnt_Info_Traffic_@1,2,3@_@1,1,10@1,1,11@1,1,12@1,1,13@1,1,14@1,1,15@1,1,16@1,1,17@_@2,2,20@"
        "2,2,21@2,2,22@2,2,23@2,2,24@2,2,25@2,2,26@2,2,27@' > /tmp/aptraffic/APTraffic_" +
        std::to_string(n) + "\n";
  if (std::system(script.c_str()) != 0) std::abort();
  g_handle = open_csman(nullptr, 0);
  if (g_handle < 0) std::abort();
  for (unsigned k = 0x150782; k <= 0x15078C; ++k) write_csman_int(g_handle, k, 1);
  write_csman_int(g_handle, 0x150780, 1);
  write_csman_int(g_handle, 0x10600, 99);
  write_csman_str(g_handle, 0x8001000B, "eth0");
  write_csman_str(g_handle, 0x8000F391, "ra0");
  write_csman_str(g_handle, 0x8000F392, "rai0");
  write_csman_int(g_handle, 0x801E5020, 1);
  load_monitor_table(g_sched);
  g_sched.handle = g_handle;
  main_netdev_info();
  main_netdev_alive();
  term_monitor_cb(g_sched, kAllMonitors);
  chk_dashboard_csid(g_sched);
  cpu_snapshot c;
  c.valid = 1;
  c.all = 5;
  cpu_snapshot_store(c);
}

// What one pass reads, without the daemon around it.
void BM_BareReads(benchmark::State& state) {
  setup_once();
  char path[64];
  for (auto _ : state) {
    read_file("/proc/net/dev");
    read_file("/proc/meminfo");
    for (int n = 0; n < 128; ++n) {
      std::snprintf(path, sizeof path, "/tmp/aptraffic/APTraffic_%d", n);
      read_file(path);
    }
    int v;
    for (unsigned k :
         {0x801E5020u, 0x801E5F00u, 0x801E8860u, 0x801E7E20u, 0x801E2BE0u, 0x801E7C20u, 0x801E5E00u})
      read_csman_int(g_handle, k, &v);
  }
}

// One scheduler second with nobody viewing: the counter table and every monitor's loop.
void BM_SchedulerPass(benchmark::State& state) {
  setup_once();
  for (auto _ : state) {
    main_netdev_info();
    dashboard_loop(g_sched);
  }
}

// The metrics file's cost: every iteration times, in CPU time of this thread, one pass without it and
// then the metrics file of that same pass (a modem on LTE in the store, so the file carries every
// family). Measuring both sides in the same iterations keeps a changing machine load off the ratio; the
// pass without it leaves out even the one switch read an off pass does, so the ratio errs high.
double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}
double g_metrics_ratio = 0.0, g_metrics_off_us = 0.0, g_metrics_on_us = 0.0;

void BM_MetricsOnAgainstOff(benchmark::State& state) {
  setup_once();
  write_csman_int(g_handle, kMetricsEnable, 1);
  for (unsigned k : {0x801E5F00u, 0x801E8860u, 0x801E7E20u, 0x801E2BE0u, 0x801E1901u, 0x801E1301u})
    write_csman_int(g_handle, k, 7);
  for (auto [k, v] :
       {std::pair{0x801E3E01u, "LTE"}, std::pair{0x801E5230u, "Band 3"}, std::pair{0x801E1001u, "Operator"},
        std::pair{0x801E0D01u, "EC25"}, std::pair{0x801E2B91u, "EC25EFAR06A06M4G"}})
    write_csman_str(g_handle, k, v);
  double off = 0.0, extra = 0.0;
  for (auto _ : state) {
    const double t0 = thread_cpu_us();
    main_netdev_info();
    dashboard_loop(g_sched);
    const double t1 = thread_cpu_us();
    metrics_pass(g_handle, netdev.found);
    const double t2 = thread_cpu_us();
    off += t1 - t0;
    extra += t2 - t1;
  }
  write_csman_int(g_handle, kMetricsEnable, 0);
  const double n = static_cast<double>(state.iterations());
  if (off > 0.0) {
    g_metrics_off_us = off / n;
    g_metrics_on_us = (off + extra) / n;
    g_metrics_ratio = (off + extra) / off;
    state.counters["ratio"] = g_metrics_ratio;
  }
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_BareReads)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_SchedulerPass)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_MetricsOnAgainstOff)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // 37 veth pairs and lo: 75 interfaces in /proc/net/dev.
  routerbox::BoxOptions opts;
  std::vector<std::string> names = {"eth0", "eth1", "eth2", "usbnet0", "apcli0", "bond0"};
  for (int i = 0; i <= 4; ++i) names.push_back("br" + std::to_string(i));
  for (int i = 0; i <= 7; ++i) names.push_back("ra" + std::to_string(i));
  for (int i = 0; i <= 7; ++i) names.push_back("rai" + std::to_string(i));
  for (int i = 0; names.size() < 37; ++i) names.push_back("lan" + std::to_string(i));
  for (const auto& n : names) opts.veths.push_back({n, n + "-p"});
  int r = routerbox::rerun_in_box(argc, argv, opts);
  if (r >= 0) return r;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter(bench::RatioReporter::Clock::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double bare = reporter.median("BM_BareReads"), pass = reporter.median("BM_SchedulerPass");
  if (bare > 0.0 && pass > 0.0)
    std::printf(
        "\nmedian CPU per pass: bare reads %.1f us, scheduler pass %.1f us, ratio %.3fx (goal <= 1.5x)\n",
        bare, pass, pass / bare);
  if (g_metrics_ratio > 0.0)
    std::printf("CPU per pass: metrics off %.1f us, on %.1f us, ratio %.3fx (goal <= 1.10x)\n",
                g_metrics_off_us, g_metrics_on_us, g_metrics_ratio);
  return 0;
}

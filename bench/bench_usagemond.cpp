// usagemond: CPU time of one scheduler pass with all eleven monitors on, 75 interfaces and 128
// access-point records, against the bare reads that pass needs (the same /proc files, access-point
// files and keys read in a tight loop). Runs in a router box (the daemon's paths are literal).
// The ratio (pass / bare reads) is printed at the end; the goal is at most 1.5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dashboard_frame.h"
#include "dashboard_netdev.h"
#include "kvstore.h"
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

constexpr int kRepetitions = 5;
BENCHMARK(BM_BareReads)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_SchedulerPass)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
    ConsoleReporter::ReportRuns(runs);
  }
  double median(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0.0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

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
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double bare = reporter.median("BM_BareReads"), pass = reporter.median("BM_SchedulerPass");
  if (bare > 0.0 && pass > 0.0)
    std::printf(
        "\nmedian CPU per pass: bare reads %.1f us, scheduler pass %.1f us, ratio %.3fx (goal <= 1.5x)\n",
        bare, pass, pass / bare);
  return 0;
}

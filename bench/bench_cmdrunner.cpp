// _exec_cmd of "true" against the bare minimum a runner must do: fork, exec "sh -c true", wait.
// The ratio (runner / bare) is printed at the end; the goal is at most 1.10.

#include "cmdrunner.h"
#include "ratio_reporter.h"
#include "support/handles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

void BM_BareForkExec(benchmark::State &state) {
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", "true", static_cast<char *>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("fork/exec of sh failed");
      break;
    }
  }
}

void BM_ExecCmd(benchmark::State &state) {
  ::unsetenv(CMDRUNNER_TRACE_ENV);
  for (auto _ : state) {
    if (_exec_cmd(support::tid(), "bench", "BM_ExecCmd", __LINE__, "true") != 0) {
      state.SkipWithError("_exec_cmd failed");
      break;
    }
  }
}

// The same with the trace file on, as in the tests and the router in a box.
void BM_ExecCmdTraced(benchmark::State &state) {
  char tmpl[] = "/tmp/bench_cmdrunner.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  std::string trace = std::string(tmpl) + "/trace.log";
  ::setenv(CMDRUNNER_TRACE_ENV, trace.c_str(), 1);
  for (auto _ : state) {
    if (_exec_cmd(support::tid(), "bench", "BM_ExecCmdTraced", __LINE__, "true") != 0) {
      state.SkipWithError("_exec_cmd failed");
      break;
    }
  }
  ::unsetenv(CMDRUNNER_TRACE_ENV);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_BareForkExec)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ExecCmd)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ExecCmdTraced)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);


}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  double bare = reporter.median("BM_BareForkExec");
  if (bare <= 0.0) return 0;
  std::printf("\nmedian per call: bare fork+exec of sh -c true %.1f us\n", bare);
  for (const char *name : {"BM_ExecCmd", "BM_ExecCmdTraced"}) {
    double t = reporter.median(name);
    if (t > 0.0) std::printf("%-18s %.1f us  ratio %.3fx  (goal <= 1.10x)\n", name, t, t / bare);
  }
  return 0;
}

// Two comparisons, each against the bare minimum in the same run.
//
// A line that needs the shell: _exec_cmd of "true" (a builtin, so it goes through the shell)
// against fork, exec "sh -c true", wait. Goal: at most 1.10x.
// A plain line, as vlan and wanguard run by the hundred: _exec_cmd of "sleep 0" (no shell syntax and
// not a builtin, so executed directly after a PATH search) against fork, exec "sh -c 'sleep 0'",
// wait, which is what running it through the shell costs at the least. Goal: at most 0.60x. Its
// ratio against a bare fork and exec of the program itself shows what the runner adds of its own.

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

constexpr const char kPlainCommand[] = "sleep 0";

void bare_shell(benchmark::State &state, const char *command) {
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("fork/exec of sh failed");
      break;
    }
  }
}

void BM_BareForkExec(benchmark::State &state) { bare_shell(state, "true"); }
void BM_BareShellPlain(benchmark::State &state) { bare_shell(state, kPlainCommand); }

void BM_BareExecPlain(benchmark::State &state) {
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execlp("sleep", "sleep", "0", static_cast<char *>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("fork/exec of sleep failed");
      break;
    }
  }
}

void BM_ExecCmdPlain(benchmark::State &state) {
  ::unsetenv(CMDRUNNER_TRACE_ENV);
  for (auto _ : state) {
    if (_exec_cmd(support::tid(), "bench", "BM_ExecCmdPlain", __LINE__, "%s", kPlainCommand) != 0) {
      state.SkipWithError("_exec_cmd failed");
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
BENCHMARK(BM_BareExecPlain)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_BareShellPlain)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_ExecCmdPlain)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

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
  double bare_plain = reporter.median("BM_BareShellPlain");
  double plain = reporter.median("BM_ExecCmdPlain");
  if (bare_plain > 0.0 && plain > 0.0) {
    std::printf("\nmedian per call: bare fork+exec of sh -c '%s' %.1f us\n", kPlainCommand, bare_plain);
    std::printf("%-18s %.1f us  ratio %.3fx  (goal <= 0.60x)\n", "BM_ExecCmdPlain", plain,
                plain / bare_plain);
    double bare_exec = reporter.median("BM_BareExecPlain");
    if (bare_exec > 0.0)
      std::printf("against a bare fork+exec of the program itself (%.1f us): %.3fx\n", bare_exec,
                  plain / bare_exec);
  }
  return 0;
}

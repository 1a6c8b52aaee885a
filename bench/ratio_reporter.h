// A console reporter that keeps every benchmark's per-repetition times (wall-clock, or the process's
// CPU time for a benchmark about CPU share), so a benchmark program can print its ratios against the
// baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Clock { kReal, kCpu };
  explicit RatioReporter(Clock clock = Clock::kReal) : clock_(clock) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const auto &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.run_name.function_name].push_back(clock_ == Clock::kCpu ? run.GetAdjustedCPUTime()
                                                                           : run.GetAdjustedRealTime());
    ConsoleReporter::ReportRuns(runs);
  }
  double median(const std::string &name) const { return ranked(name, 1); }
  double min(const std::string &name) const { return ranked(name, 0); }
  double max(const std::string &name) const { return ranked(name, 2); }

 private:
  // The smallest (0), median (1) or largest (2) of a benchmark's repetitions; 0 when it has none.
  double ranked(const std::string &name, int which) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0.0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return which == 0 ? v.front() : which == 2 ? v.back() : v[v.size() / 2];
  }

  Clock clock_;
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace bench

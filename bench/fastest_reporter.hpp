// SPDX-License-Identifier: MIT
// What the benchmarks share: the fastest repetition as their statistic, and a console reporter
// that keeps each benchmark's time per item of that repetition and prints ratios of them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// On a shared machine, other work only ever adds time: the fastest repetition is the best
// estimate of what the code itself costs.
inline double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

class FastestReporter : public benchmark::ConsoleReporter {
 public:
  // itemsOf(name): how many items (names, rows) one iteration of the benchmark handles.
  explicit FastestReporter(std::function<double(const std::string&)> itemsOf)
      : itemsOf_(std::move(itemsOf)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The "min" of repeated runs where there are repetitions, else the single run.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (single || run.aggregate_name == "min") {
        const std::string& name = run.run_name.function_name;
        nanoseconds_[name] = run.GetAdjustedRealTime() * 1e9 /
                             benchmark::GetTimeUnitMultiplier(run.time_unit) / itemsOf_(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // One line: the time per item of one benchmark over another's, and the goal if any.
  void ratio(const std::string& over, const std::string& under, const char* goal = "") {
    const double a = nanoseconds_[over];
    const double b = nanoseconds_[under];
    if (a <= 0 || b <= 0) return;
    std::printf("%-30s %6.2f ns / %-22s %6.2f ns = %6.2f %s\n", over.c_str(), a, under.c_str(), b,
                a / b, goal);
  }

 private:
  std::function<double(const std::string&)> itemsOf_;
  std::map<std::string, double> nanoseconds_;  // per item, of the fastest repetition
};

// ScoreName beside its floor (finding where the last six characters begin, nothing else) and
// beside the literal algorithm, over the shared name list. Prints both ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ending_scorer.hpp"
#include "ending_tables.hpp"
#include "literal_scorer.hpp"
#include "name_fixture.hpp"
#include "quorbel/quorbel.hpp"

namespace {

const std::vector<std::string>& names() {
  static const std::vector<std::string> list = loadNames();
  return list;
}

std::size_t lastSixCharactersStart(std::string_view name) {
  std::size_t start = name.size();
  for (std::size_t k = 1; k <= quorbel::listCount && start > 0; ++k) {
    start = quorbel::previousCharacterStart(name, start);
  }
  return start;
}

template <typename Score>
void overAllNames(benchmark::State& state, Score score) {
  for (auto _ : state) {
    for (const std::string& name : names()) benchmark::DoNotOptimize(score(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names().size()));
}

void Floor(benchmark::State& state) {
  overAllNames(state, [](const std::string& name) { return lastSixCharactersStart(name); });
}
void ScoreName(benchmark::State& state) {
  overAllNames(state, [](const std::string& name) { return quorbel::ScoreName(name); });
}
void Literal(benchmark::State& state) {
  overAllNames(state, [](const std::string& name) { return literal::scoreName(name); });
}

// On a shared machine, other work only ever adds time: the fastest repetition is the best
// estimate of what the code itself costs.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

BENCHMARK(Floor)->ComputeStatistics("min", fastest);
BENCHMARK(ScoreName)->ComputeStatistics("min", fastest);
BENCHMARK(Literal)->ComputeStatistics("min", fastest);

// The usual console table, then the two ratios that the scorer is held to.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The "min" of repeated runs where there are repetitions, else the single run.
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (single || run.aggregate_name == "min") {
        nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double floor = nanoseconds_["Floor"];
    const double fast = nanoseconds_["ScoreName"];
    const double slow = nanoseconds_["Literal"];
    if (floor <= 0 || fast <= 0 || slow <= 0) return;
    std::printf("names per iteration:     %zu\n", names().size());
    std::printf("Literal / ScoreName:     %.1f (goal: at least 50)\n", slow / fast);
    std::printf("ScoreName / Floor:       %.2f (goal: at most 2.5)\n", fast / floor);
  }

 private:
  std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

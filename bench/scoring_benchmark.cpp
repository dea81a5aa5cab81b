// SPDX-License-Identifier: MIT
// ScoreName beside its floor (finding where the last six characters begin, nothing else) and
// beside the literal algorithm, over the shared name list in stored and in random order; and
// ScoreFoldedName beside ScoreName, on the same names and on them in capitals with a space
// after them, as spreadsheets export them. Prints the per-name times of the fastest
// repetitions and their ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "end_of_string.hpp"
#include "ending_tables.hpp"
#include "fastest_reporter.hpp"
#include "literal_scorer.hpp"
#include "name_fixture.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"

namespace {

// The name list in three orders and parts: as stored (sorted, so neighbours share endings and
// branches predict well), and in a fixed random order, as a user's data would arrive, whole
// and split into names whose last six bytes are ASCII and the rest.
struct NameSets {
  std::vector<std::string> sorted;
  std::vector<std::string> shuffled;
  std::vector<std::string> shuffledAscii;
  std::vector<std::string> shuffledOther;
  std::vector<std::string> shuffledPadded;  // in ASCII capitals, a space after each
};

bool asciiEnding(std::string_view name) {
  const std::string_view tail = name.substr(name.size() - std::min<std::size_t>(name.size(), 6));
  return std::all_of(tail.begin(), tail.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const NameSets& nameSets() {
  static const NameSets sets = [] {
    NameSets made;
    made.sorted = loadNames();
    // Many copies, each in its own order: a branch predictor can learn one pass over a short
    // list that repeats, but not a hundred thousand names, as real data would not repeat.
    std::mt19937 random(20261222);  // fixed, so that every run times the same order
    for (int copy = 0; copy < 64; ++copy) {
      std::vector<std::string> order = made.sorted;
      std::shuffle(order.begin(), order.end(), random);
      made.shuffled.insert(made.shuffled.end(), order.begin(), order.end());
    }
    for (const std::string& name : made.shuffled) {
      (asciiEnding(name) ? made.shuffledAscii : made.shuffledOther).push_back(name);
      std::string padded = name + ' ';
      for (char& c : padded) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      made.shuffledPadded.push_back(padded);
    }
    return made;
  }();
  return sets;
}

std::size_t lastSixCharactersStart(std::string_view name) {
  std::size_t start = name.size();
  for (std::size_t k = 1; k <= quorbel::listCount && start > 0; ++k) {
    start = quorbel::previousCharacterStart(name, start);
  }
  return start;
}

template <typename Score>
void overNames(benchmark::State& state, const std::vector<std::string>& names, Score score) {
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(score(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}

const auto floorOf = [](const std::string& name) { return lastSixCharactersStart(name); };
const auto scoreOf = [](const std::string& name) { return quorbel::ScoreName(name); };
const auto literalOf = [](const std::string& name) { return literal::scoreName(name); };
const auto foldedOf = [](const std::string& name) { return quorbel::ScoreFoldedName(name); };

// How many names each registered benchmark scores per iteration.
std::map<std::string, std::size_t>& setSizes() {
  static std::map<std::string, std::size_t> sizes;
  return sizes;
}

template <typename Score>
void add(const std::string& name, const std::vector<std::string>& names, Score score) {
  setSizes()[name] = names.size();
  benchmark::RegisterBenchmark(name.c_str(), [&names, score](benchmark::State& state) {
    overNames(state, names, score);
  })->ComputeStatistics("min", fastest);
}

void registerAll() {
  const NameSets& sets = nameSets();
  add("Floor/sorted", sets.sorted, floorOf);
  add("ScoreName/sorted", sets.sorted, scoreOf);
  add("Literal/sorted", sets.sorted, literalOf);
  add("Floor/shuffled", sets.shuffled, floorOf);
  add("ScoreName/shuffled", sets.shuffled, scoreOf);
  add("Floor/shuffled_ascii", sets.shuffledAscii, floorOf);
  add("ScoreName/shuffled_ascii", sets.shuffledAscii, scoreOf);
  add("Floor/shuffled_other", sets.shuffledOther, floorOf);
  add("ScoreName/shuffled_other", sets.shuffledOther, scoreOf);
  add("ScoreFoldedName/sorted", sets.sorted, foldedOf);
  add("ScoreFoldedName/shuffled", sets.shuffled, foldedOf);
  add("ScoreFoldedName/shuffled_ascii", sets.shuffledAscii, foldedOf);
  add("ScoreFoldedName/shuffled_other", sets.shuffledOther, foldedOf);
  add("ScoreName/shuffled_padded", sets.shuffledPadded, scoreOf);
  add("ScoreFoldedName/shuffled_padded", sets.shuffledPadded, foldedOf);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  registerAll();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FastestReporter reporter(
      [](const std::string& name) { return static_cast<double>(setSizes()[name]); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios that the scorer is held to.
  const NameSets& sets = nameSets();
  std::printf("names: %zu, of which %zu end in six ASCII bytes and %zu do not\n",
              sets.sorted.size(), sets.shuffledAscii.size(), sets.shuffledOther.size());
  reporter.ratio("Literal/sorted", "ScoreName/sorted", "(goal: at least 50)");
  for (const char* order : {"sorted", "shuffled", "shuffled_ascii", "shuffled_other"}) {
    reporter.ratio(std::string("ScoreName/") + order, std::string("Floor/") + order);
  }
  for (const char* order :
       {"sorted", "shuffled", "shuffled_ascii", "shuffled_other", "shuffled_padded"}) {
    reporter.ratio(std::string("ScoreFoldedName/") + order, std::string("ScoreName/") + order);
  }
  benchmark::Shutdown();
  return 0;
}

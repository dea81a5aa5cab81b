// SPDX-License-Identifier: MIT
// The SQLite extension's cost inside a query: SELECT count(quorbel(name)) over a million names
// beside the same query with SQLite's own length(name), in one run, in one connection of the
// system's libsqlite3 with the built quorbel.so loaded. Prints the per-row times of the fastest
// repetitions and their ratios at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fastest_reporter.hpp"
#include "name_fixture.hpp"

namespace {

constexpr std::size_t rowCount = 1'000'000;

[[noreturn]] void fail(sqlite3* database, const char* what) {
  std::fprintf(stderr, "quorbel_sqlite_bench: %s: %s\n", what, sqlite3_errmsg(database));
  std::exit(1);
}

// An in-memory database with the table names(name TEXT): the shared list repeated to a million
// rows in a fixed random order, as a user's table would hold them, not sorted by ending.
sqlite3* namesDatabase() {
  static sqlite3* const database = [] {
    sqlite3* made = nullptr;
    if (sqlite3_open(":memory:", &made) != SQLITE_OK) fail(made, "opening a database");
    sqlite3_db_config(made, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    if (sqlite3_load_extension(made, QUORBEL_SQLITE_MODULE, nullptr, nullptr) != SQLITE_OK)
      fail(made, QUORBEL_SQLITE_MODULE);

    const std::vector<std::string> list = loadNames();
    std::vector<const std::string*> rows;
    rows.reserve(rowCount);
    for (std::size_t i = 0; i < rowCount; ++i) rows.push_back(&list[i % list.size()]);
    std::mt19937 random(20261222);  // fixed, so that every run times the same order
    std::shuffle(rows.begin(), rows.end(), random);

    if (sqlite3_exec(made, "CREATE TABLE names(name TEXT); BEGIN", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      fail(made, "creating the table");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(made, "INSERT INTO names VALUES (?1)", -1, &insert, nullptr);
    for (const std::string* name : rows) {
      sqlite3_bind_text(insert, 1, name->data(), static_cast<int>(name->size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) fail(made, "filling the table");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(made, "COMMIT", nullptr, nullptr, nullptr);
    return made;
  }();
  return database;
}

void query(benchmark::State& state, const std::string& sql) {
  sqlite3* database = namesDatabase();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    fail(database, sql.c_str());
  for (auto _ : state) {
    if (sqlite3_step(statement) != SQLITE_ROW) fail(database, sql.c_str());
    if (static_cast<std::size_t>(sqlite3_column_int64(statement, 0)) != rowCount)
      fail(database, "a count that is not the table's");
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rowCount));
}

// The queries, each over the whole table: the scan alone, the floor the extension is held to,
// and the extension's functions.
const std::map<std::string, std::string>& queries() {
  static const std::map<std::string, std::string> all = {
      {"count(name)", "SELECT count(name) FROM names"},
      {"count(length(name))", "SELECT count(length(name)) FROM names"},
      {"count(quorbel(name))", "SELECT count(quorbel(name)) FROM names"},
      {"count(quorbel(name,labels))",
       "SELECT count(quorbel(name, 'male,female,neither')) FROM names"},
      {"count(quorbel_oestrogen(name))", "SELECT count(quorbel_oestrogen(name)) FROM names"},
  };
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const auto& [name, sql] : queries()) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [&sql = sql](benchmark::State& state) { query(state, sql); })
        ->ComputeStatistics("min", fastest)
        ->Unit(benchmark::kMillisecond);
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  namesDatabase();  // filled before the first timing
  FastestReporter reporter([](const std::string&) { return static_cast<double>(rowCount); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("rows: %zu; SQLite %s\n", rowCount, sqlite3_libversion());
  reporter.ratio("count(quorbel(name))", "count(length(name))", "(goal: at most 1.5)");
  reporter.ratio("count(quorbel(name,labels))", "count(length(name))");
  reporter.ratio("count(quorbel_oestrogen(name))", "count(length(name))");
  reporter.ratio("count(length(name))", "count(name)");
  benchmark::Shutdown();
  return 0;
}

// SPDX-License-Identifier: MIT
// End to end: the man page's coprocess script, run as it stands.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

// The man page's script, its groff escapes undone, and the output it shows.
struct Example {
  std::string script;
  std::string out;
};

std::string unescaped(std::string line) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\-", "-"}, {"\\e", "\\"}}) {
    for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + 1))
      line.replace(at, from.size(), to);
  }
  return line;
}

Example coprocessExample() {
  std::ifstream page(QUORBEL_BATCH_MAN_PAGE);
  Example example;
  std::string* into = nullptr;
  for (std::string line; std::getline(page, line);) {
    if (line == "$ cat ask.sh") {
      into = &example.script;
    } else if (line == "$ bash ask.sh") {
      into = &example.out;
    } else if (line == ".EE") {
      into = nullptr;
    } else if (into != nullptr) {
      *into += unescaped(line) + "\n";
    }
  }
  return example;
}

TEST(ManPage, AnswersAShellScriptNameByNameAsACoprocess) {
  const Example example = coprocessExample();
  ASSERT_NE(example.script.find("coproc"), std::string::npos);
  ASSERT_NE(example.out, "");
  Inputs inputs;
  const std::string script = inputs.addNamed("ask.sh", example.script);
  const std::string path = std::filesystem::path(QUORBEL_BATCH_BINARY).parent_path().string() +
                           ":" + std::getenv("PATH");
  // Each answer must come before the next name is written, or the script waits for ever.
  const Outcome outcome =
      run({"/usr/bin/env", {"env", "PATH=" + path, "timeout", "10", "bash", script}});
  EXPECT_EQ(outcome.out, example.out);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace

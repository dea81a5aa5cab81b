// SPDX-License-Identifier: MIT
// What the end-to-end tests of quorbel-batch share: a folder of input files, a run of the
// built program, and bytes shown so that every one can be seen.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "run_binary.hpp"
#include "shown_bytes.hpp"
#include "utf_text.hpp"

inline const std::string hint = "Try 'quorbel-batch --help' for more information.\n";

// A folder of input files for one test, removed with everything in it at the end.
class Inputs {
 public:
  Inputs() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorbel-batch.XXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;
  ~Inputs() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string add(const std::string& bytes) {
    return addNamed("input" + std::to_string(++count_), bytes);
  }
  std::string addNamed(const std::string& name, const std::string& bytes) {
    std::string path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  [[nodiscard]] std::string folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  int count_ = 0;
};

inline Outcome batch(std::vector<std::string> arguments, Output output = Output::pipe,
                     bool ignoreSigpipe = false) {
  arguments.insert(arguments.begin(), "quorbel-batch");
  return run({QUORBEL_BATCH_BINARY, arguments, output, ignoreSigpipe});
}

inline std::string shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + shown(argument) + "]";
  return text;
}

// The message of a file that is not well-formed UTF-8, after "FILE:LINE".
inline constexpr std::string_view notUtf8 =
    ": not well-formed UTF-8; if the file is in another encoding, name it with --encoding\n";

// One input file, the options before it, and the whole output; with `illFormed`, the line
// that is reported as not well-formed UTF-8.
struct AnswerCase {
  std::string input;
  std::vector<std::string> options;
  std::string out;
  int illFormed = 0;
};

inline void expectAnswers(const std::vector<AnswerCase>& cases) {
  Inputs inputs;
  for (const AnswerCase& one : cases) {
    std::vector<std::string> arguments = one.options;
    arguments.push_back(inputs.add(one.input));
    const Outcome outcome = batch(arguments);
    const std::string what = shown(one.options) + " on " + shown(one.input);
    EXPECT_EQ(shown(outcome.out), shown(one.out)) << what;
    const std::string err = one.illFormed == 0
                                ? std::string()
                                : "quorbel-batch: " + arguments.back() + ":" +
                                      std::to_string(one.illFormed) + std::string(notUtf8);
    EXPECT_EQ(outcome.err, err) << what;
    EXPECT_EQ(outcome.status, 0) << what;
  }
}

// One input file, the options before it, and what the program writes; "@" in `err` stands for
// the file's path, and `err` gets the program's prefix on each line.
struct RunCase {
  std::string input;
  std::vector<std::string> options;
  std::string out;
  std::string err = {};
  int status = 0;
};

inline std::string messages(const std::string& err, const std::string& path) {
  std::string text;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at))
      line.replace(at, 1, path);
    text += "quorbel-batch: " + line + "\n";
  }
  return text;
}

inline void expectRuns(const std::vector<RunCase>& cases) {
  Inputs inputs;
  for (const RunCase& one : cases) {
    std::vector<std::string> arguments = one.options;
    const std::string path = inputs.add(one.input);
    arguments.push_back(path);
    const Outcome outcome = batch(arguments);
    const std::string what = shown(one.options) + " on " + shown(one.input);
    EXPECT_EQ(shown(outcome.out), shown(one.out)) << what;
    EXPECT_EQ(outcome.err, messages(one.err, path)) << what;
    EXPECT_EQ(outcome.status, one.status) << what;
  }
}

inline std::string label(std::string_view name) {
  return std::string(quorbel::LabelFor(quorbel::defaultLabels, quorbel::ScoreName(name)));
}

inline constexpr std::string_view mark = "\xEF\xBB\xBF";

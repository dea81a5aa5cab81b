// SPDX-License-Identifier: MIT
// What the end-to-end tests of quorbel-batch share: a folder of input files, a run of the
// built program, and bytes shown so that every one can be seen.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_binary.hpp"
#include "shown_bytes.hpp"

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

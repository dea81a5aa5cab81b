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

// The code points of well-formed UTF-8 (the tests' own text).
inline std::u32string codePoints(std::string_view text) {
  std::u32string points;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7FU >> length);
    for (std::size_t next = 1; next < length; ++next)
      point = (point << 6U) | (static_cast<unsigned char>(text[at + next]) & 0x3FU);
    points += point;
    at += length;
  }
  return points;
}

// UTF-8 text in UTF-16 of one byte order, made here rather than by iconv.
inline std::string utf16(std::string_view text, bool big) {
  std::string bytes;
  const auto unit = [&](unsigned value) {
    const char high = static_cast<char>(value >> 8U);
    const char low = static_cast<char>(value & 0xFFU);
    bytes += big ? std::string{high, low} : std::string{low, high};
  };
  for (const char32_t point : codePoints(text)) {
    if (point < 0x10000) {
      unit(point);
    } else {
      unit(0xD800 + ((point - 0x10000) >> 10U));
      unit(0xDC00 + ((point - 0x10000) & 0x3FFU));
    }
  }
  return bytes;
}

// UTF-8 text of code points below 256 as Latin-1 bytes.
inline std::string latin1(std::string_view text) {
  std::string bytes;
  for (const char32_t point : codePoints(text)) bytes += static_cast<char>(point);
  return bytes;
}

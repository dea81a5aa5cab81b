// SPDX-License-Identifier: MIT
// Unicode's simple lower-case mapping and White_Space property, read from the Unicode
// Character Database's own files (UnicodeData.txt and PropList.txt in QUORBEL_UNICODE_DATA_DIR,
// which CMake finds; empty when it found none).
#pragma once

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Loads two semicolon-separated tables into a map and a set that answer questions about single
// code points. readUnicodeData takes the version from the first line of PropList.txt, then passes
// the later lines of both files through unicodeFields. Check version before relying on the
// lookups: while it is empty, lowerOf returns each code unchanged and isSpace is false.
struct UnicodeData {
  std::string version;  // empty when the files were not found
  std::map<char32_t, char32_t> lower;
  std::set<char32_t> whiteSpace;

  [[nodiscard]] char32_t lowerOf(char32_t code) const {
    // Only codes with a mapping are stored, so a miss means the code maps to itself.
    const auto found = lower.find(code);
    return found == lower.end() ? code : found->second;
  }
  [[nodiscard]] bool isSpace(char32_t code) const { return whiteSpace.contains(code); }
};

// Drops everything from '#', splits at semicolons and trims spaces. Empty fields between
// semicolons stay as "", which keeps later positions right; a line that is only a comment gives no
// fields.
inline std::vector<std::string> unicodeFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string field; std::getline(in, field, ';');) {
    const std::size_t first = field.find_first_not_of(' ');
    const std::size_t last = field.find_last_not_of(' ');
    fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
  }
  return fields;
}

inline UnicodeData readUnicodeData(const std::string& folder = QUORBEL_UNICODE_DATA_DIR) {
  UnicodeData data;
  std::ifstream list(folder + "/PropList.txt");
  std::ifstream characters(folder + "/UnicodeData.txt");
  std::string line;
  const std::string_view prefix = "# PropList-";
  const std::string_view suffix = ".txt";
  if (folder.empty() || !list || !characters || !std::getline(list, line) ||
      !line.starts_with(prefix) || !line.ends_with(suffix)) {
    return data;
  }
  // "# PropList-1.2.3.txt" has 20 characters; less 11 and 4, the 5 of "1.2.3" remain.
  data.version = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  while (std::getline(list, line)) {
    const std::vector<std::string> fields = unicodeFields(line);
    if (fields.size() < 2 || fields[1] != "White_Space") continue;
    // "0009..000D" adds five codes, both ends included; without dots, substr takes the whole field
    // and last equals first.
    const std::size_t dots = fields[0].find("..");
    const auto first = static_cast<char32_t>(std::stoul(fields[0].substr(0, dots), nullptr, 16));
    const auto last =
        dots == std::string::npos
            ? first
            : static_cast<char32_t>(std::stoul(fields[0].substr(dots + 2), nullptr, 16));
    for (char32_t code = first; code <= last; ++code) data.whiteSpace.insert(code);
  }
  while (std::getline(characters, line)) {
    const std::vector<std::string> fields = unicodeFields(line);
    if (fields.size() > 13 && !fields[13].empty()) {
      data.lower[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
          static_cast<char32_t>(std::stoul(fields[13], nullptr, 16));
    }
  }
  return data;
}

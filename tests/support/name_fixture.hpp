// SPDX-License-Identifier: MIT
// The shared list of first names; "\xNN" in the file stands for the byte NN, so that names
// with ill-formed UTF-8 can be kept in a text file.
#pragma once

#include <fstream>
#include <string>
#include <vector>

inline std::string decodeEscapes(const std::string& line) {
  std::string name;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line.compare(at, 2, "\\x") == 0 && at + 4 <= line.size()) {
      name += static_cast<char>(std::stoi(line.substr(at + 2, 2), nullptr, 16));
      at += 3;
    } else {
      name += line[at];
    }
  }
  return name;
}

inline std::vector<std::string> loadNames(const char* path = QUORBEL_NAMES_FILE) {
  std::vector<std::string> names;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) names.push_back(decodeEscapes(line));
  return names;
}

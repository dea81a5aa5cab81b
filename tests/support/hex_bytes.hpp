// SPDX-License-Identifier: MIT
// A line of hexadecimal digits read as the bytes it spells, for the test programs that take
// names on standard input in a form that no shell or encoding alters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes, or nothing when the line has an odd length or a character that is not a digit.
inline std::optional<std::string> fromHex(std::string_view line) {
  if (line.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(line.size() / 2);
  for (std::size_t at = 0; at < line.size(); at += 2) {
    const int high = hexDigit(line[at]);
    const int low = hexDigit(line[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

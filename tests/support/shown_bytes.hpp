// SPDX-License-Identifier: MIT
// Bytes as a test failure shows them: printable ASCII as it is, every other byte (and the
// backslash) as \xNN, so that each one can be seen.
#pragma once

#include <string>
#include <string_view>

inline std::string shown(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x20 && value < 0x7F && byte != '\\') {
      text += byte;
    } else {
      static constexpr std::string_view digits = "0123456789abcdef";
      text.append("\\x").append(1, digits[value >> 4U]).append(1, digits[value & 15U]);
    }
  }
  return text;
}

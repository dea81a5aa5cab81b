// SPDX-License-Identifier: MIT
// Well-formed UTF-8 (a test's own text) as its code points, and in UTF-16 and Latin-1, made
// here rather than by iconv, so that the programs' decoding is compared with something else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

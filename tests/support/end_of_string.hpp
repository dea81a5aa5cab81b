// SPDX-License-Identifier: MIT
// Character boundaries and endOfString, the scorer's cutting of endings read literally: the
// scorer itself needs neither (it reads the last bytes through a trie), the tests and the
// benchmarks compare with them.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorbel {

constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// What a lead byte opens: the sequence's length and the range its second byte must lie in
// (the narrower ranges exclude overlong forms, surrogates and code points above U+10FFFF).
struct Lead {
  std::size_t length;
  unsigned char low;
  unsigned char high;
};

constexpr Lead leadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {1, 0, 0};
}

// Where the character that ends at byte `end` begins. `end` must be a character boundary
// above 0. A character is a well-formed UTF-8 sequence, or else a single byte; since a lead
// byte can never be inside another sequence, looking back from a boundary is unambiguous.
inline std::size_t previousCharacterStart(std::string_view text, std::size_t end) noexcept {
  const std::size_t last = end - 1;
  if (!isContinuation(static_cast<unsigned char>(text[last]))) return last;
  for (std::size_t length = 2; length <= 4 && length <= end; ++length) {
    const auto byte = static_cast<unsigned char>(text[end - length]);
    if (isContinuation(byte)) continue;
    const Lead lead = leadOf(byte);
    const auto second = static_cast<unsigned char>(text[end - length + 1]);
    const bool wellFormed = lead.length == length && second >= lead.low && second <= lead.high;
    return wellFormed ? end - length : last;
  }
  return last;
}

// The last min(n, length) characters of the text.
inline std::string_view endOfString(std::string_view text, std::size_t n) noexcept {
  std::size_t start = text.size();
  for (std::size_t count = 0; count < n && start > 0; ++count) {
    start = previousCharacterStart(text, start);
  }
  return text.substr(start);
}

}  // namespace quorbel

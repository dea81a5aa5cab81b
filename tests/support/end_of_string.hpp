// SPDX-License-Identifier: MIT
// endOfString, the scorer's cutting of endings read literally: the scorer itself needs it not
// (it reads the last bytes through a trie), the tests and the benchmarks compare with it. It
// steps back through characters as the library does (quorbel/utf8.hpp).
#pragma once

#include <cstddef>
#include <string_view>

#include "quorbel/utf8.hpp"

namespace quorbel {

// Where the character that ends at byte `end` begins. `end` must be a character boundary
// above 0. A character is a well-formed UTF-8 sequence, or else a single byte.
inline std::size_t previousCharacterStart(std::string_view text, std::size_t end) noexcept {
  return end - utf8::CharacterBefore(text, end).size;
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

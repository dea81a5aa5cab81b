// SPDX-License-Identifier: MIT
// The pieces of name folding: the Unicode tables' lookups, UTF-8 characters read forwards and
// backwards, and the folding of a name's end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorbel/quorbel.hpp"
#include "unicode/fold_tables.hpp"

namespace quorbel {

constexpr std::uint8_t characterClass(char32_t code) {
  if (code >= unicode::limit) return unicode::noClass;
  constexpr char32_t inBlock = (char32_t{1} << unicode::blockBits) - 1;
  const std::size_t block = unicode::blocks[code >> unicode::blockBits];
  return unicode::classes[(block << unicode::blockBits) | (code & inBlock)];
}

constexpr bool isWhiteSpace(char32_t code) {
  return characterClass(code) == unicode::whiteSpaceClass;
}

// The simple lower-case mapping; the code point itself when it has none.
constexpr char32_t lowerCase(char32_t code) {
  return static_cast<char32_t>(static_cast<std::int32_t>(code) +
                               unicode::deltas[characterClass(code)]);
}

// Calls visit(code, lower) for every code point that has a lower-case mapping, in order,
// looking only into the blocks of the tables that hold one.
template <typename Visit>
constexpr void forEachMapping(Visit visit) {
  constexpr std::size_t blockSize = std::size_t{1} << unicode::blockBits;
  std::array<bool, unicode::classes.size() / blockSize> mapping{};
  for (std::size_t i = 0; i < unicode::classes.size(); ++i) {
    mapping[i / blockSize] =
        mapping[i / blockSize] || unicode::classes[i] > unicode::whiteSpaceClass;
  }
  for (std::size_t block = 0; block < unicode::blocks.size(); ++block) {
    if (!mapping[unicode::blocks[block]]) continue;
    for (std::size_t i = 0; i < blockSize; ++i) {
      const auto code = static_cast<char32_t>(block * blockSize + i);
      if (lowerCase(code) != code) visit(code, lowerCase(code));
    }
  }
}

// A character of a text: a well-formed UTF-8 sequence and its code point, or a byte outside
// any, whose code is loneByte. loneByte is no code point, so it is neither white space nor
// mapped.
inline constexpr char32_t loneByte = 0x110000;
struct Character {
  std::size_t size;  // in bytes
  char32_t code;
};

// The character that starts at byte `at` (below the text's size).
Character characterAt(std::string_view text, std::size_t at) noexcept;

// The last character of the text's first `end` bytes (end above 0), read from no more than the
// four bytes before `end`.
Character characterBefore(std::string_view text, std::size_t end) noexcept;

// The text without the white space at its end.
std::string_view trimEnd(std::string_view text) noexcept;

// The lowest decisiveBytes bytes of a packed name (as lastBytes packs it), which ScoreName
// reads.
inline constexpr std::uint64_t decisiveMask = (std::uint64_t{1} << (8 * decisiveBytes)) - 1;

// The name's characters mapped to lower case, packed as lastBytes packs them: the lowest
// decisiveBytes bytes are those of the whole folded name, the bytes above them may be anything.
std::uint64_t foldedEnd(std::string_view name) noexcept;

}  // namespace quorbel

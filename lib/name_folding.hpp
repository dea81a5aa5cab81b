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

// The UTF-8 of a name's last characters mapped to lower case: decisiveBytes of it at least,
// or all of it for a shorter name. Since every character folds to at least one byte, these
// bytes score as the whole folded name would.
struct FoldedEnd {
  std::array<char, decisiveBytes + 3> bytes;  // the last character may reach three bytes past
  std::size_t size;                           // the bytes used, at the end of the array
  [[nodiscard]] std::string_view view() const { return {bytes.data() + bytes.size() - size, size}; }
};
FoldedEnd foldEnd(std::string_view name) noexcept;

}  // namespace quorbel

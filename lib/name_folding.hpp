// SPDX-License-Identifier: MIT
// The pieces of name folding: the Unicode tables' lookups, UTF-8 characters read as
// quorbel/utf8.hpp reads them, and the folding of a name's end. They are all here, internal to
// each file that uses them, so that the library defines no function but those of its public
// headers while its unit tests reach these pieces as the library itself does.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ending_scorer.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"
#include "unicode/fold_tables.hpp"

namespace quorbel {

// Internal to every file that includes it: nothing here becomes a symbol of the library.
namespace {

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

// UTF-8 as the public header reads it, and code points written.
using utf8::Character;
using utf8::CharacterAt;
using utf8::CharacterBefore;
using utf8::IsContinuation;
using utf8::Lead;
using utf8::LeadOf;
using utf8::loneByte;
using utf8::maxCharacterBytes;
using utf8::MayFollow;

constexpr std::size_t utf8Size(char32_t code) { return utf8::EncodedSize(code); }

// The UTF-8 of a code point, packed as lastBytes packs a name: its last byte lowest.
constexpr std::uint64_t packedUtf8(char32_t code) { return utf8::Packed(code); }

// Names packed as lastBytes packs them, and characters packed the same way.

// The lowest decisiveBytes bytes of a packed name, which ScoreName reads.
inline constexpr std::uint64_t decisiveMask = (std::uint64_t{1} << (8 * decisiveBytes)) - 1;
inline constexpr std::uint64_t topBits = 0x8080808080808080;

// Eight ASCII bytes at once, each mapped to lower case.
constexpr std::uint64_t lowerAscii(std::uint64_t bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  // A byte below 0x80 stays below 0x100 when these are added: its top bit then says whether
  // it is at least 'A', or above 'Z'.
  const std::uint64_t fromA = bytes + ones * (0x80 - 'A');
  const std::uint64_t pastZ = bytes + ones * (0x80 - 'Z' - 1);
  const std::uint64_t capitals = fromA & ~pastZ & (ones * 0x80);
  return bytes | (capitals >> 2);  // 0x80 >> 2 is the bit between 'A' and 'a'
}

// The ASCII bytes of packed bytes in lower case.
constexpr std::uint64_t lowerAsciiBytes(std::uint64_t bytes) {
  const std::uint64_t nonAscii = ((bytes & topBits) >> 7) * 0xFF;  // all ones in their bytes
  return (bytes & nonAscii) | lowerAscii(bytes & ~nonAscii);
}

// Which bytes end white space (the white space itself, for ASCII), and which stand before
// the last byte of white space of two bytes or more: a name whose last two bytes are not of
// these ends in none.
struct WhiteSpaceEnds {
  std::array<bool, 256> last{};
  std::array<bool, 256> nextToLast{};
};

inline constexpr WhiteSpaceEnds whiteSpaceEnds = [] {
  WhiteSpaceEnds ends;
  for (const char32_t space : unicode::whiteSpace) {
    const std::uint64_t bytes = packedUtf8(space);
    ends.last[bytes & 0xFFU] = true;
    if (space >= 0x80) ends.nextToLast[(bytes >> 8) & 0xFFU] = true;
  }
  return ends;
}();

// The text without the white space at its end.
inline std::string_view trimEnd(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {  // the spaces of padded fields, mostly
      if (!whiteSpaceEnds.last[byte]) break;
      --end;
      continue;
    }
    const Character last = CharacterBefore(text, end);
    if (!isWhiteSpace(last.code)) break;
    end -= last.size;
  }
  return text.substr(0, end);
}

// The character whose last byte is the lowest of the packed bytes, a byte with its top bit
// set, as CharacterBefore reads it: the three bytes above it must be the name's, or the zeros
// that stand above its start.
constexpr Character packedCharacter(std::uint64_t bytes) {
  const auto word = static_cast<std::uint32_t>(bytes);
  // Nonzero where a byte above the last is no continuation: the nearest must open a sequence
  // that ends with the last byte.
  const std::uint32_t others = ((word & 0xC0C0C0C0U) ^ 0x80808080U) & 0xFFFFFF00U;
  if (!IsContinuation(word & 0xFFU) || others == 0) return {1, loneByte};
  const auto lead = static_cast<unsigned>(std::countr_zero(others)) / 8;  // 1 to 3
  const std::uint32_t leadByte = (word >> (8 * lead)) & 0xFFU;
  const Lead form = LeadOf(static_cast<unsigned char>(leadByte));
  const auto second = static_cast<unsigned char>(word >> (8 * (lead - 1)));
  if (form.length != lead + 1 || !MayFollow(form, second)) return {1, loneByte};
  // The six-bit groups of the three bytes below the lead, then those of the sequence.
  const std::uint32_t groups = (word & 0x3FU) | ((word >> 2) & 0xFC0U) | ((word >> 4) & 0x3F000U);
  const unsigned bits = 6 * lead;
  const char32_t code =
      ((leadByte & (0x7FU >> (lead + 1))) << bits) | (groups & ((1U << bits) - 1));
  return {lead + 1, code};
}

// The folding of any name, a character at a time from the end until the decisive bytes are
// filled.
inline std::uint64_t foldedEndByCharacter(std::string_view name) {
  std::uint64_t folded = 0;
  std::size_t filled = 0;
  for (std::size_t end = name.size(); end > 0 && filled < decisiveBytes;) {
    const Character character = CharacterBefore(name, end);
    end -= character.size;
    if (character.code == loneByte) {
      folded |= std::uint64_t{static_cast<unsigned char>(name[end])} << (8 * filled);
      ++filled;
      continue;
    }
    const char32_t lower = lowerCase(character.code);
    folded |= packedUtf8(lower) << (8 * filled);
    filled += utf8Size(lower);
  }
  return folded;
}

// The name's packed last bytes with the characters other than ASCII that reach into the
// decisive bytes mapped to lower case, or else all of them. Each of those characters is found
// by its last byte and read from the packed bytes, with the name's ninth-last byte for one
// that may reach past them. A mapping to another length moves the bytes before it, which the
// folding a character at a time does.
inline std::uint64_t foldedBeyondAscii(std::string_view name, std::uint64_t last) {
  std::uint64_t folded = last;
  std::uint64_t unread = last & topBits & decisiveMask;
  while (unread != 0) {
    const auto at = static_cast<unsigned>(std::countr_zero(unread)) / 8;  // from the end
    std::uint64_t bytes = last >> (8 * at);
    if (at + maxCharacterBytes > sizeof last && name.size() > sizeof last) {
      bytes |= std::uint64_t{static_cast<unsigned char>(name[name.size() - sizeof last - 1])}
               << (8 * (sizeof last - at));
    }
    const Character character = packedCharacter(bytes);
    const std::uint64_t used = ((std::uint64_t{1} << (8 * character.size)) - 1) << (8 * at);
    unread &= ~used;
    const char32_t lower = lowerCase(character.code);
    if (lower == character.code) continue;
    if (utf8Size(lower) != character.size) return foldedEndByCharacter(name);
    folded = (folded & ~used) | (packedUtf8(lower) << (8 * at));
  }
  return folded;
}

}  // namespace
}  // namespace quorbel

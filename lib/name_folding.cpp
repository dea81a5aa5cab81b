// SPDX-License-Identifier: MIT
#include "name_folding.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "ending_scorer.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"

namespace quorbel {

namespace {

constexpr bool asciiAgreesWithTheTables() {
  for (char32_t c = 0; c < 0x80; ++c) {
    if (lowerAscii(c) != lowerCase(c)) return false;
  }
  return true;
}
static_assert(asciiAgreesWithTheTables(), "ASCII lower case differs from Unicode's");
// std::none_of rather than its ranges form, which emscripten's libc++ lacks.
static_assert(std::none_of(std::begin(unicode::whiteSpace), std::end(unicode::whiteSpace),
                           [](char32_t space) { return space > ' ' && space < 0x80; }),
              "ASCII white space other than the controls and the space");

static_assert(std::all_of(std::begin(unicode::whiteSpace), std::end(unicode::whiteSpace),
                          [](char32_t space) {
                            return isWhiteSpace(space) && lowerCase(space) == space;
                          }),
              "the two-stage table misses white space");

// A folded character is at least one byte (a mapping gives one code point, a lone byte stays
// as it is), so the last decisiveBytes folded bytes come from the last decisiveBytes
// characters; and the unicode-data generator checks that mappings give scalar values only.
static_assert(foldDecisiveBytes >= decisiveBytes * maxCharacterBytes,
              "foldDecisiveBytes must hold decisiveBytes characters");

static_assert(decisiveBytes + maxCharacterBytes - 1 == sizeof(std::uint64_t) + 1,
              "a decisive character reaches at most one byte past the packed ones");

bool mayEndInWhiteSpace(std::uint64_t last) {
  const auto lastByte = static_cast<std::size_t>(last & 0xFFU);
  return whiteSpaceEnds.last[lastByte] &&
         (lastByte < 0x80 ||
          whiteSpaceEnds.nextToLast[static_cast<std::size_t>((last >> 8) & 0xFFU)]);
}

std::string_view trimStart(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Character first = CharacterAt(text, start);
    if (!isWhiteSpace(first.code)) break;
    start += first.size;
  }
  return text.substr(start);
}

}  // namespace

std::string_view TrimName(std::string_view name) noexcept { return trimEnd(trimStart(name)); }

// The first word ends at the first white space after the leading white space, or else where
// the name ends, which is then not white space either.
std::string_view FirstWord(std::string_view name) noexcept {
  const std::string_view rest = trimStart(name);
  std::size_t end = 0;
  while (end < rest.size()) {
    const Character next = CharacterAt(rest, end);
    if (isWhiteSpace(next.code)) break;
    end += next.size;
  }
  return rest.substr(0, end);
}

namespace {

// The folded scores of a name that ends in no white space, given its packed last bytes. The
// trie's columns for folded names read ASCII capitals as small letters, so that only the other
// characters may need mapping, and most names need none: the walk through the trie stops at
// the first byte that stands in no ending, so none does when the last of them ends in such a
// byte, and its lower case does too.
Scores scoreTrimmed(std::string_view name, std::uint64_t last) {
  const std::uint8_t* const columns = endingTrie.foldedByteClasses;
  const std::uint64_t other = last & topBits & decisiveMask;
  if (other == 0) return scoreLastBytes(last, columns);
  // The last byte of the last character other than ASCII, and the byte before it.
  const std::uint64_t from = last >> (std::countr_zero(other) & ~7);
  const auto lastByte = static_cast<unsigned>(from & 0xFFU);
  const auto before = static_cast<unsigned>((from >> 8) & 0xFFU);
  const bool twoBytes =
      utf8::LeadsTwo(before) && IsContinuation(static_cast<unsigned char>(lastByte));
  const bool matters =
      twoBytes
          ? ((endingTrie.twoByteFoldingMatters[before & 0x1FU] >> (lastByte & 0x3FU)) & 1U) != 0
          : endingTrie.foldingMatters[lastByte];
  return scoreLastBytes(matters ? foldedBeyondAscii(name, last) : last, columns);
}

}  // namespace

// Names whose decisive bytes are ASCII and end in no white space, as names do far more often
// than not, are scored first. The white space at the name's start is never trimmed: no ending
// holds white space (the ending tables check it), so an ending never reaches across it, and
// the name scores alike with it or without it.
Scores ScoreFoldedName(std::string_view name) noexcept {
  const std::uint64_t last = lastBytes(name);
  if ((last & topBits & decisiveMask) == 0 && (last & 0xFFU) > ' ') {
    return scoreLastBytes(last, endingTrie.foldedByteClasses);
  }
  if (!mayEndInWhiteSpace(last)) return scoreTrimmed(name, last);
  const std::string_view trimmed = trimEnd(name);
  return scoreTrimmed(trimmed, lastBytes(trimmed));
}

}  // namespace quorbel

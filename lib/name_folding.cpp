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

constexpr bool isContinuation(unsigned byte) { return (byte & 0xC0U) == 0x80U; }

// What a lead byte opens: the sequence's length and the range its second byte must lie in
// (the narrower ranges exclude overlong forms, surrogates and code points above U+10FFFF).
// Length 1: a byte that opens no sequence.
struct Lead {
  unsigned length;
  unsigned char low;
  unsigned char high;
};

constexpr Lead leadOf(unsigned byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {1, 0, 0};
}

// The same for every byte, looked up rather than found by comparisons: where the characters of
// names lie in every range, the comparisons would be mispredicted.
constexpr std::array<Lead, 256> leads = [] {
  std::array<Lead, 256> all{};
  for (unsigned byte = 0; byte < all.size(); ++byte) all[byte] = leadOf(byte);
  return all;
}();

constexpr std::size_t maxCharacterBytes = 4;

// The code point of a well-formed sequence.
char32_t decode(const unsigned char* bytes, std::size_t length) {
  char32_t code = bytes[0] & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3FU);
  return code;
}

constexpr std::size_t utf8Size(char32_t code) {
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  return code < 0x10000 ? 3 : 4;
}

// The UTF-8 of a code point, packed as lastBytes packs a name: its last byte lowest.
constexpr std::uint64_t packedUtf8(char32_t code) {
  const auto continuation = [code](unsigned group) -> std::uint64_t {
    return 0x80U | ((code >> (6 * group)) & 0x3FU);
  };
  if (code < 0x80) return code;
  if (code < 0x800) return (std::uint64_t{0xC0U | (code >> 6)} << 8) | continuation(0);
  if (code < 0x10000) {
    return (std::uint64_t{0xE0U | (code >> 12)} << 16) | (continuation(1) << 8) | continuation(0);
  }
  return (std::uint64_t{0xF0U | (code >> 18)} << 24) | (continuation(2) << 16) |
         (continuation(1) << 8) | continuation(0);
}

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

constexpr std::uint64_t topBits = 0x8080808080808080;
static_assert(decisiveBytes + maxCharacterBytes - 1 == sizeof(std::uint64_t) + 1,
              "a decisive character reaches at most one byte past the packed ones");

// Which bytes end white space (the white space itself, for ASCII), and which stand before
// the last byte of white space of two bytes or more: a name whose last two bytes are not of
// these ends in none.
struct WhiteSpaceEnds {
  std::array<bool, 256> last{};
  std::array<bool, 256> nextToLast{};
};

constexpr WhiteSpaceEnds whiteSpaceEnds = [] {
  WhiteSpaceEnds ends;
  for (const char32_t space : unicode::whiteSpace) {
    const std::uint64_t bytes = packedUtf8(space);
    ends.last[bytes & 0xFFU] = true;
    if (space >= 0x80) ends.nextToLast[(bytes >> 8) & 0xFFU] = true;
  }
  return ends;
}();

bool mayEndInWhiteSpace(std::uint64_t last) {
  const auto lastByte = static_cast<std::size_t>(last & 0xFFU);
  return whiteSpaceEnds.last[lastByte] &&
         (lastByte < 0x80 ||
          whiteSpaceEnds.nextToLast[static_cast<std::size_t>((last >> 8) & 0xFFU)]);
}

// The character whose last byte is the lowest of the packed bytes, a byte with its top bit
// set, as characterBefore reads it: the three bytes above it must be the name's, or the zeros
// that stand above its start.
Character packedCharacter(std::uint64_t bytes) {
  const auto word = static_cast<std::uint32_t>(bytes);
  // Nonzero where a byte above the last is no continuation: the nearest must open a sequence
  // that ends with the last byte.
  const std::uint32_t others = ((word & 0xC0C0C0C0U) ^ 0x80808080U) & 0xFFFFFF00U;
  if (!isContinuation(word & 0xFFU) || others == 0) return {1, loneByte};
  const auto lead = static_cast<unsigned>(std::countr_zero(others)) / 8;  // 1 to 3
  const std::uint32_t leadByte = (word >> (8 * lead)) & 0xFFU;
  const Lead form = leads[leadByte];
  const std::uint32_t second = (word >> (8 * (lead - 1))) & 0xFFU;
  if (form.length != lead + 1 || second < form.low || second > form.high) return {1, loneByte};
  // The six-bit groups of the three bytes below the lead, then those of the sequence.
  const std::uint32_t groups = (word & 0x3FU) | ((word >> 2) & 0xFC0U) | ((word >> 4) & 0x3F000U);
  const unsigned bits = 6 * lead;
  const char32_t code =
      ((leadByte & (0x7FU >> (lead + 1))) << bits) | (groups & ((1U << bits) - 1));
  return {lead + 1, code};
}

// The folding of any name, a character at a time from the end until the decisive bytes are
// filled.
std::uint64_t foldedEndByCharacter(std::string_view name) {
  std::uint64_t folded = 0;
  std::size_t filled = 0;
  for (std::size_t end = name.size(); end > 0 && filled < decisiveBytes;) {
    const Character character = characterBefore(name, end);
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
std::uint64_t foldedBeyondAscii(std::string_view name, std::uint64_t last) {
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

// The ASCII bytes of packed bytes in lower case.
std::uint64_t lowerAsciiBytes(std::uint64_t bytes) {
  const std::uint64_t nonAscii = ((bytes & topBits) >> 7) * 0xFF;  // all ones in their bytes
  return (bytes & nonAscii) | lowerAscii(bytes & ~nonAscii);
}

std::string_view trimStart(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Character first = characterAt(text, start);
    if (!isWhiteSpace(first.code)) break;
    start += first.size;
  }
  return text.substr(start);
}

}  // namespace

Character characterAt(std::string_view text, std::size_t at) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (bytes[0] < 0x80) return {1, bytes[0]};
  const Lead lead = leads[bytes[0]];
  if (lead.length == 1 || lead.length > text.size() - at) return {1, loneByte};
  if (bytes[1] < lead.low || bytes[1] > lead.high) return {1, loneByte};
  for (std::size_t i = 2; i < lead.length; ++i) {
    if (!isContinuation(bytes[i])) return {1, loneByte};
  }
  return {lead.length, decode(bytes, lead.length)};
}

// A lead byte is never inside another sequence, so the nearest byte before a continuation
// that is not one decides: it opens a sequence that ends exactly at `end`, or the last byte
// is a lone one, as a reading from the front finds too.
Character characterBefore(std::string_view text, std::size_t end) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char last = bytes[end - 1];
  if (last < 0x80) return {1, last};
  if (!isContinuation(last)) return {1, loneByte};
  for (std::size_t length = 2; length <= maxCharacterBytes && length <= end; ++length) {
    const unsigned char* start = bytes + end - length;
    if (isContinuation(start[0])) continue;
    const Lead lead = leads[start[0]];
    if (lead.length != length || start[1] < lead.low || start[1] > lead.high) break;
    return {length, decode(start, length)};
  }
  return {1, loneByte};
}

std::string_view trimEnd(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {  // the spaces of padded fields, mostly
      if (!whiteSpaceEnds.last[byte]) break;
      --end;
      continue;
    }
    const Character last = characterBefore(text, end);
    if (!isWhiteSpace(last.code)) break;
    end -= last.size;
  }
  return text.substr(0, end);
}

std::uint64_t foldedEnd(std::string_view name) noexcept {
  return lowerAsciiBytes(foldedBeyondAscii(name, lastBytes(name)));
}

std::string_view TrimName(std::string_view name) noexcept { return trimEnd(trimStart(name)); }

// The first word ends at the first white space after the leading white space, or else where
// the name ends, which is then not white space either.
std::string_view FirstWord(std::string_view name) noexcept {
  const std::string_view rest = trimStart(name);
  std::size_t end = 0;
  while (end < rest.size()) {
    const Character next = characterAt(rest, end);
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
  const bool twoBytes = before - 0xC2U < 0x1EU && isContinuation(lastByte);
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

// SPDX-License-Identifier: MIT
#include "name_folding.hpp"

#include <algorithm>
#include <cstring>

#include "ending_scorer.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"

namespace quorbel {

namespace {

constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// What a lead byte opens: the sequence's length and the range its second byte must lie in
// (the narrower ranges exclude overlong forms, surrogates and code points above U+10FFFF).
// Length 1: a byte that opens no sequence.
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

constexpr std::size_t maxCharacterBytes = 4;

// The code point of a well-formed sequence.
char32_t decode(const unsigned char* bytes, std::size_t length) {
  char32_t code = bytes[0] & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3FU);
  return code;
}

// Writes the UTF-8 of a code point to the bytes before `out`, and returns where it begins.
char* putBefore(char* out, char32_t code) {
  const auto put = [&out](char32_t byte) { *--out = static_cast<char>(byte); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0x80 | (code & 0x3F));
    put(0xC0 | (code >> 6));
  } else if (code < 0x10000) {
    put(0x80 | (code & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0xE0 | (code >> 12));
  } else {
    put(0x80 | (code & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0xF0 | (code >> 18));
  }
  return out;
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

// The fast path below stands in for the tables for ASCII; they must agree.
constexpr bool asciiAgreesWithTheTables() {
  for (char32_t c = 0; c < 0x80; ++c) {
    if (lowerAscii(c) != lowerCase(c)) return false;
    if (c > 0x20 && isWhiteSpace(c)) return false;
  }
  return true;
}
static_assert(asciiAgreesWithTheTables(), "ASCII lower case or white space differs from Unicode's");

static_assert(std::ranges::all_of(unicode::whiteSpace,
                                  [](char32_t space) {
                                    return isWhiteSpace(space) && lowerCase(space) == space;
                                  }),
              "the two-stage table misses white space");

// A folded character is at least one byte (a mapping gives one code point, a lone byte stays
// as it is), so the last decisiveBytes folded bytes come from the last decisiveBytes
// characters; and the unicode-data generator checks that mappings give scalar values only.
static_assert(foldDecisiveBytes >= decisiveBytes * maxCharacterBytes,
              "foldDecisiveBytes must hold decisiveBytes characters");

// The name's last decisiveBytes bytes, packed as lastBytes packs them, when they are ASCII
// and the last of them is not white space: the folded scores are then those of these bytes
// in lower case. Names end so far more often than not.
constexpr std::uint64_t decisiveMask = (std::uint64_t{1} << (8 * decisiveBytes)) - 1;
constexpr std::uint64_t highBits = 0x8080808080808080 & decisiveMask;
static_assert(decisiveBytes < sizeof(std::uint64_t), "lastBytes holds the decisive bytes");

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
  const Lead lead = leadOf(bytes[0]);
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
    const Lead lead = leadOf(start[0]);
    if (lead.length != length || start[1] < lead.low || start[1] > lead.high) break;
    return {length, decode(start, length)};
  }
  return {1, loneByte};
}

std::string_view trimEnd(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (end > 0) {
    const Character last = characterBefore(text, end);
    if (!isWhiteSpace(last.code)) break;
    end -= last.size;
  }
  return text.substr(0, end);
}

FoldedEnd foldEnd(std::string_view name) noexcept {
  FoldedEnd folded{};
  char* const end = folded.bytes.data() + folded.bytes.size();
  char* out = end;
  std::size_t at = name.size();
  while (at > 0 && end - out < static_cast<std::ptrdiff_t>(decisiveBytes)) {
    const Character character = characterBefore(name, at);
    at -= character.size;
    const char32_t lower = lowerCase(character.code);
    if (lower == character.code) {  // lone bytes among them
      out -= character.size;
      std::memcpy(out, name.data() + at, character.size);
    } else {
      out = putBefore(out, lower);
    }
  }
  folded.size = static_cast<std::size_t>(end - out);
  return folded;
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

// The white space at the name's start is never trimmed here: no ending holds white space (the
// ending tables check it), so an ending never reaches across it, and the name scores alike with
// it or without it.
Scores ScoreFoldedName(std::string_view name) noexcept {
  const std::uint64_t decisive = lastBytes(name) & decisiveMask;
  if ((decisive & highBits) == 0 && (decisive & 0xFF) > 0x20) {
    return scoreLastBytes(lowerAscii(decisive));
  }
  return ScoreName(foldEnd(trimEnd(name)).view());
}

}  // namespace quorbel

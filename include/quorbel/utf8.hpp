// SPDX-License-Identifier: MIT
// What the library takes for a character, for every front end that cuts a name, keeps its last
// bytes as they arrive, or makes UTF-8 of a host's strings: a character is one well-formed UTF-8
// sequence as Unicode defines it (no overlong forms, no surrogates, nothing above U+10FFFF), and
// every byte that is not part of one is a character of its own. The library's scoring and
// folding read characters by these functions, so a front end that uses them cuts where the
// library does. All are inline and allocate nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The few instructions of writing a character belong in the caller's loop; a compiler that
// weighs a header's function by its callers may not put them there itself.
#define QUORBEL_UTF8_INLINE inline __attribute__((always_inline))

namespace quorbel::utf8 {

inline constexpr std::size_t maxCharacterBytes = 4;

// A byte that continues a sequence: 80 to BF.
constexpr bool IsContinuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

// What a byte opens: the length of the sequence that it begins (1 for ASCII; 0 for a byte that
// begins none: a continuation, C0, C1 or F5 to FF), and the range that the sequence's second
// byte must lie in (narrower after E0, ED, F0 and F4, which keeps out overlong forms, surrogates
// and code points above U+10FFFF).
struct Lead {
  std::uint8_t length;
  std::uint8_t low;
  std::uint8_t high;
};

namespace detail {

// As GCC and Clang say it, for C++17 users (std::endian is C++20's).
inline constexpr bool bigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

constexpr Lead leadByRange(unsigned byte) noexcept {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Looked up rather than found by comparisons: where the characters of names lie in every
// range, the comparisons would be mispredicted.
inline constexpr std::array<Lead, 256> leads = [] {
  std::array<Lead, 256> all{};
  for (unsigned byte = 0; byte < all.size(); ++byte) all[byte] = leadByRange(byte);
  return all;
}();

constexpr unsigned char byteAt(std::string_view text, std::size_t at) noexcept {
  return static_cast<unsigned char>(text[at]);
}

// Bytes from `at`, as many as a Word holds, packed as endings are: the last byte lowest.
template <typename Word>
Word loadBytes(const char* at) noexcept {
  Word word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (bigEndian) {
    return word;
  } else if constexpr (sizeof word == sizeof(std::uint64_t)) {
    return __builtin_bswap64(word);
  } else {
    return __builtin_bswap32(word);
  }
}

}  // namespace detail

constexpr Lead LeadOf(unsigned char byte) noexcept { return detail::leads[byte]; }

// Whether the byte begins a sequence of two bytes (C2 to DF), by arithmetic rather than a
// look-up, for the paths where it is all that is asked.
constexpr bool LeadsTwo(unsigned byte) noexcept { return byte - 0xC2U < 0x1EU; }

namespace detail {
constexpr bool leadsTwoIsTheRule() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (LeadsTwo(byte) != (leads[byte].length == 2)) return false;
  }
  return true;
}
static_assert(leadsTwoIsTheRule(), "LeadsTwo differs from LeadOf");
}  // namespace detail

// Whether `second` may follow the lead byte `lead` in a well-formed sequence.
constexpr bool MayFollow(Lead lead, unsigned char second) noexcept {
  return second >= lead.low && second <= lead.high;
}

// A character of a text: a well-formed sequence and its code point, or a byte outside any,
// whose code is loneByte. loneByte is no code point, so it is neither white space nor mapped.
inline constexpr char32_t loneByte = 0x110000;
struct Character {
  std::size_t size;  // in bytes
  char32_t code;
};

// The code point of a well-formed sequence of `length` bytes at `at`.
constexpr char32_t Decode(std::string_view text, std::size_t at, std::size_t length) noexcept {
  char32_t code = detail::byteAt(text, at) & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i)
    code = (code << 6) | (detail::byteAt(text, at + i) & 0x3FU);
  return code;
}

// The character that starts at byte `at` (below the text's size).
constexpr Character CharacterAt(std::string_view text, std::size_t at) noexcept {
  const unsigned char first = detail::byteAt(text, at);
  if (first < 0x80) return {1, first};
  const Lead lead = LeadOf(first);
  if (lead.length == 0 || lead.length > text.size() - at) return {1, loneByte};
  if (!MayFollow(lead, detail::byteAt(text, at + 1))) return {1, loneByte};
  for (std::size_t i = 2; i < lead.length; ++i) {
    if (!IsContinuation(detail::byteAt(text, at + i))) return {1, loneByte};
  }
  return {lead.length, Decode(text, at, lead.length)};
}

// The step back over a character: the last character of the text's first `end` bytes (end
// above 0), read from no more than the four bytes before `end`. A lead byte is never inside
// another sequence, so the nearest byte before a continuation that is not one decides: it opens
// a sequence that ends exactly at `end`, or the last byte is a lone one, as a reading from the
// front finds too.
constexpr Character CharacterBefore(std::string_view text, std::size_t end) noexcept {
  const unsigned char last = detail::byteAt(text, end - 1);
  if (last < 0x80) return {1, last};
  if (!IsContinuation(last)) return {1, loneByte};
  for (std::size_t length = 2; length <= maxCharacterBytes && length <= end; ++length) {
    const std::size_t start = end - length;
    const unsigned char first = detail::byteAt(text, start);
    if (IsContinuation(first)) continue;
    const Lead lead = LeadOf(first);
    if (lead.length != length || !MayFollow(lead, detail::byteAt(text, start + 1))) break;
    return {length, Decode(text, start, length)};
  }
  return {1, loneByte};
}

// How many bytes at the text's end (0 to 3) begin a character that more bytes could still
// finish: a lead byte and the continuations after it that it allows, fewer than it asks for.
// A reader that gets a text in pieces holds these back until the next piece.
constexpr std::size_t UnfinishedBytes(std::string_view text) noexcept {
  for (std::size_t back = 1; back < maxCharacterBytes && back <= text.size(); ++back) {
    const std::size_t start = text.size() - back;
    const unsigned char first = detail::byteAt(text, start);
    if (IsContinuation(first)) continue;
    const Lead lead = LeadOf(first);
    if (lead.length <= back) return 0;
    return back == 1 || MayFollow(lead, detail::byteAt(text, start + 1)) ? back : 0;
  }
  return 0;
}

// The name's last eight bytes (all of a shorter name, the bytes above it zero), packed as the
// library reads a name's end: the last byte lowest. Names of four bytes or more take two
// four-byte loads, which overlap below eight bytes (the shared bytes are equal, so or-ing them
// is exact), placed by arithmetic on the length rather than a branch, which random names would
// mispredict. Shorter names read their first, middle and last byte, which between them are all
// of them. Its top bits say at once whether those bytes are ASCII.
inline std::uint64_t PackedEnd(std::string_view name) noexcept {
  const std::size_t size = name.size();
  const char* data = name.data();
  if (size >= 4) {
    const std::size_t used = size < 8 ? size : 8;
    const std::uint64_t high = detail::loadBytes<std::uint32_t>(data + size - used);
    return (high << (8 * (used - 4))) | detail::loadBytes<std::uint32_t>(data + size - 4);
  }
  if (size == 0) return 0;
  const auto byte = [data](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(data[i])};
  };
  return (byte(0) << (8 * (size - 1))) | (byte(size / 2) << (8 * ((size - 1) / 2))) |
         byte(size - 1);
}

// Writing a code point (a scalar value: no surrogate, nothing above U+10FFFF).

// The first byte of a sequence of each length (none of length 0), and the marks of the bytes
// after it.
inline constexpr std::array<unsigned char, maxCharacterBytes + 1> leadMarks = {0x00, 0x00, 0xC0,
                                                                               0xE0, 0xF0};
inline constexpr unsigned char continuationMark = 0x80;

constexpr std::size_t EncodedSize(char32_t code) noexcept {
  return 1U + static_cast<unsigned>(code >= 0x80) + static_cast<unsigned>(code >= 0x800) +
         static_cast<unsigned>(code >= 0x10000);
}

namespace detail {

// For Packed: the bytes of a sequence of each length, and the marks in them.
inline constexpr std::array<std::uint32_t, maxCharacterBytes + 1> packedMasks = {
    0, 0, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
inline constexpr std::array<std::uint32_t, maxCharacterBytes + 1> packedMarks = [] {
  std::array<std::uint32_t, maxCharacterBytes + 1> all{};
  for (std::size_t length = 2; length <= maxCharacterBytes; ++length) {
    all[length] = std::uint32_t{leadMarks[length]} << (8 * (length - 1));
    for (std::size_t i = 0; i + 1 < length; ++i) {
      all[length] |= std::uint32_t{continuationMark} << (8 * i);
    }
  }
  return all;
}();

// For EncodeAt: the same marks, the first byte lowest.
inline constexpr std::array<std::uint32_t, maxCharacterBytes + 1> forwardMarks = [] {
  std::array<std::uint32_t, maxCharacterBytes + 1> all{};
  for (std::size_t length = 2; length <= maxCharacterBytes; ++length) {
    all[length] = leadMarks[length];
    for (std::size_t i = 1; i < length; ++i)
      all[length] |= std::uint32_t{continuationMark} << (8 * i);
  }
  return all;
}();

}  // namespace detail

// The UTF-8 of a code point packed as the library packs a name's end: its last byte lowest.
// No branch on the length, for loops over characters of mixed lengths.
constexpr std::uint32_t Packed(char32_t code) noexcept {
  const std::size_t size = EncodedSize(code);
  // The four-byte form's six-bit groups, last byte lowest, cut to the last `size` bytes.
  const std::uint32_t groups = (code & 0x3FU) | ((code >> 6) & 0x3FU) << 8 |
                               ((code >> 12) & 0x3FU) << 16 | (code >> 18) << 24;
  return size == 1 ? code : (groups & detail::packedMasks[size]) | detail::packedMarks[size];
}

// Stores four bytes at `out`, of which the first EncodedSize(code) are the code point's UTF-8,
// and gives that size: no branch on the length, for loops over characters of mixed lengths.
// `out` must have room for four bytes.
QUORBEL_UTF8_INLINE std::size_t EncodeAt(char32_t code, char* out) noexcept {
  const std::size_t size = EncodedSize(code);
  // The four-byte form's six-bit groups, first byte lowest, cut to the last `size` bytes.
  const std::uint32_t groups = (code >> 18) | ((code >> 12) & 0x3FU) << 8 |
                               ((code >> 6) & 0x3FU) << 16 | (code & 0x3FU) << 24;
  std::uint32_t word = size == 1 ? code : (groups >> (8 * (4 - size))) | detail::forwardMarks[size];
  if constexpr (detail::bigEndian) word = __builtin_bswap32(word);
  std::memcpy(out, &word, sizeof word);
  return size;
}

// Stores four bytes that end at `end`, of which the last EncodedSize(code) are the code point's
// UTF-8, and gives where that begins: for writing characters backwards. The four bytes before
// `end` must be room.
QUORBEL_UTF8_INLINE char* EncodeBefore(char32_t code, char* end) noexcept {
  std::uint32_t word = Packed(code);
  if constexpr (!detail::bigEndian) word = __builtin_bswap32(word);
  std::memcpy(end - sizeof word, &word, sizeof word);
  return end - EncodedSize(code);
}

}  // namespace quorbel::utf8

#undef QUORBEL_UTF8_INLINE

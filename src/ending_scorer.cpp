// SPDX-License-Identifier: MIT
#include "ending_scorer.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "ending_tables.hpp"
#include "quorbel/quorbel.hpp"

namespace quorbel {

std::string_view endOfString(std::string_view text, std::size_t n) noexcept {
  std::size_t start = text.size();
  for (std::size_t count = 0; count < n && start > 0; ++count) {
    start = previousCharacterStart(text, start);
  }
  return text.substr(start);
}

namespace {

// Bytes from `at`, as many as a Word holds, packed as endings are: the last byte lowest.
template <typename Word>
Word loadBytes(const char* at) {
  Word word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    return word;
  } else if constexpr (sizeof word == sizeof(std::uint64_t)) {
    return __builtin_bswap64(word);
  } else {
    return __builtin_bswap32(word);
  }
}

// The name's last eight bytes (all of a shorter name, the bytes above it zero), packed: every
// ending's bytes are then the lowest of them. Names of four bytes or more take two four-byte
// loads, which overlap below eight bytes (the shared bytes are equal, so or-ing them is exact),
// placed by arithmetic on the length rather than a branch, which random names would mispredict.
// Shorter names read their first, middle and last byte, which between them are all of them.
std::uint64_t lastBytes(std::string_view name) {
  const std::size_t size = name.size();
  const char* data = name.data();
  if (size >= 4) {
    const std::size_t used = size < 8 ? size : 8;
    const std::uint64_t high = loadBytes<std::uint32_t>(data + size - used);
    return (high << (8 * (used - 4))) | loadBytes<std::uint32_t>(data + size - 4);
  }
  if (size == 0) return 0;
  const auto byte = [data](std::size_t i) {
    return std::uint64_t{static_cast<unsigned char>(data[i])};
  };
  return (byte(0) << (8 * (size - 1))) | (byte(size / 2) << (8 * ((size - 1) / 2))) |
         byte(size - 1);
}

// One byte of tally per group and one for the misses, in one word that stays in a register
// (a score is at most 21, so no byte overflows into the next).
std::uint32_t tallyOf(std::size_t characters, std::uint64_t key) {
  return static_cast<std::uint32_t>(characters) << (8 * groupOfEnding(key));
}

Scores scoresOf(std::uint32_t tally) {
  return {static_cast<std::uint8_t>(tally), static_cast<std::uint8_t>(tally >> 8)};
}

std::uint64_t lowBytes(std::uint64_t bytes, std::size_t length) {
  return bytes & ((std::uint64_t{1} << (8 * length)) - 1);
}

// The high bit of each of the last six bytes.
constexpr std::uint64_t highBitsOfSix = 0x8080'8080'8080U;
static_assert(listCount == 6 && listCount <= maxEndingBytes, "one ASCII byte per list");

// When the last six bytes (all of a shorter name) are ASCII, characters and bytes coincide
// there, since no byte below 0x80 is ever part of a longer sequence: the last k characters are
// the last k bytes, and the six lookups do not depend on one another. They are made for every
// k, without a branch on the name's length, and those beyond it count nothing.
Scores scoreAsciiEnding(std::uint64_t last, std::size_t size) {
  const std::size_t characters = size < listCount ? size : listCount;
  std::uint32_t tally = 0;
  for (std::size_t k = 1; k <= listCount; ++k) {
    tally += tallyOf(k <= characters ? k : 0, endingKey(lowBytes(last, k), k));
  }
  return scoresOf(tally);
}

// Otherwise each list can match only the ending of its own length, so one walk back over the
// last six characters and one index lookup per ending give the same sums as scanning every list.
Scores scoreAnyEnding(std::string_view name, std::uint64_t last) {
  std::uint32_t tally = 0;
  std::size_t start = name.size();
  for (std::size_t k = 1; k <= listCount && start > 0; ++k) {
    start = previousCharacterStart(name, start);
    const std::size_t length = name.size() - start;
    if (length > maxEndingBytes) break;  // too long for this list and every later one
    tally += tallyOf(k, endingKey(lowBytes(last, length), length));
  }
  return scoresOf(tally);
}

}  // namespace

Scores ScoreName(std::string_view name) noexcept {
  const std::uint64_t last = lastBytes(name);
  if ((last & highBitsOfSix) == 0) return scoreAsciiEnding(last, name.size());
  return scoreAnyEnding(name, last);
}

int LabelPosition(Scores scores) noexcept {
  if (scores.testosteron > scores.oestrogen) return 0;
  if (scores.oestrogen > scores.testosteron) return 1;
  return 2;
}

}  // namespace quorbel

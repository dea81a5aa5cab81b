// The built-in ending tables and the lookup index derived from them at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorbel {

inline constexpr std::size_t groupCount = 2;  // female, then male
inline constexpr std::size_t listCount = 6;   // list k - 1 holds endings of k characters

using EndingList = std::span<const std::string_view>;
using EndingGroup = std::array<EndingList, listCount>;

// Group 0 is female and feeds oestrogen, group 1 is male and feeds testosteron.
extern const std::array<EndingGroup, groupCount> signals;

// An ending packed into one word: its bytes with the last byte lowest, and its byte length
// above them. Every ending in the tables fits; longer texts never match.
inline constexpr std::size_t maxEndingBytes = 6;
inline constexpr unsigned lengthShift = 8 * maxEndingBytes;

// An open-addressing hash set of all endings. A slot holds a packed ending with its group in
// the bit above the length, or 0 when empty (no packed ending is 0: its length is at least 1).
inline constexpr unsigned indexBits = 10;
inline constexpr unsigned groupShift = lengthShift + 8;
inline constexpr std::uint64_t keyMask = (std::uint64_t{1} << groupShift) - 1;
using EndingIndex = std::array<std::uint64_t, std::size_t{1} << indexBits>;
extern const EndingIndex endingIndex;

// Packs an ending of at most maxEndingBytes bytes.
constexpr std::uint64_t packEnding(std::string_view ending) {
  std::uint64_t key = std::uint64_t{ending.size()} << lengthShift;
  unsigned shift = 0;
  for (auto byte = ending.rbegin(); byte != ending.rend(); ++byte, shift += 8) {
    key |= std::uint64_t{static_cast<unsigned char>(*byte)} << shift;
  }
  return key;
}

constexpr std::size_t indexSlot(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15U) >> (64 - indexBits));
}

// The group of the packed ending, or groupCount when it stands in no list.
inline std::size_t groupOfEnding(std::uint64_t key) {
  for (std::size_t slot = indexSlot(key);; slot = (slot + 1) % endingIndex.size()) {
    const std::uint64_t entry = endingIndex[slot];
    if (entry == 0) return groupCount;
    if ((entry & keyMask) == key) return static_cast<std::size_t>(entry >> groupShift);
  }
}

}  // namespace quorbel

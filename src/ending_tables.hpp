// SPDX-License-Identifier: MIT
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

constexpr std::uint64_t endingKey(std::uint64_t bytes, std::size_t length) {
  return bytes | (std::uint64_t{length} << lengthShift);
}

// The bytes of a text of at most eight bytes in one word, the last byte lowest.
constexpr std::uint64_t packBytes(std::string_view text) {
  std::uint64_t bytes = 0;
  for (const char byte : text) bytes = (bytes << 8) | static_cast<unsigned char>(byte);
  return bytes;
}

// Packs an ending of at most maxEndingBytes bytes.
constexpr std::uint64_t packEnding(std::string_view ending) {
  return endingKey(packBytes(ending), ending.size());
}

// A perfect hash of all endings ("hash and displace"): the key picks a bucket, the bucket's
// displacement moves the key's second hash to a slot that no other ending has, so a lookup
// reads one slot and compares once. A slot holds a packed ending with its
// group in the bit above the length, or 0 when empty (no packed ending is 0: its length is at
// least 1). The displacements are found by the compiler.
inline constexpr unsigned bucketBits = 7;
inline constexpr unsigned slotBits = 10;
inline constexpr unsigned groupShift = lengthShift + 8;
inline constexpr std::uint64_t keyMask = (std::uint64_t{1} << groupShift) - 1;

struct EndingIndex {
  std::array<std::uint16_t, std::size_t{1} << bucketBits> displacements;
  std::array<std::uint64_t, std::size_t{1} << slotBits> slots;
};
extern const EndingIndex endingIndex;

// One product serves both hashes: its top bits pick the bucket, the bits below them the slot.
constexpr std::uint64_t mix(std::uint64_t key) { return key * 0x9E3779B97F4A7C15U; }

constexpr std::size_t bucketOf(std::uint64_t key) {
  return static_cast<std::size_t>(mix(key) >> (64 - bucketBits));
}

constexpr std::size_t slotOf(std::uint64_t key, std::uint16_t displacement) {
  const auto hash = static_cast<std::size_t>(mix(key) >> (64 - bucketBits - slotBits));
  return (hash & ((std::size_t{1} << slotBits) - 1)) ^ displacement;
}

// The group of the packed ending, or groupCount when it stands in no list.
constexpr std::size_t lookupGroup(const EndingIndex& index, std::uint64_t key) {
  const std::uint64_t entry = index.slots[slotOf(key, index.displacements[bucketOf(key)])];
  return (entry & keyMask) == key ? static_cast<std::size_t>(entry >> groupShift) : groupCount;
}

inline std::size_t groupOfEnding(std::uint64_t key) { return lookupGroup(endingIndex, key); }

}  // namespace quorbel

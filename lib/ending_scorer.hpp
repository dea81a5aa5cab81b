// SPDX-License-Identifier: MIT
// The scorer's two halves, for the library's own functions that score bytes they have made
// themselves: the packing of a name's last bytes, and the walk through the trie that scores it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ending_tables.hpp"
#include "quorbel/quorbel.hpp"

namespace quorbel {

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
inline std::uint64_t lastBytes(std::string_view name) {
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

// No ending begins with a continuation byte, and a byte that is not one always begins a
// character (a well-formed sequence has only continuations after its lead). So wherever an
// ending's bytes end the name, they are the name's last whole characters, as many as the
// ending has, which is the number of its list: the sums are those of comparing the last k
// characters with every list of length k, and the trie needs nothing but the last bytes. All six
// steps run for every name, with no branch on its bytes; past the name's start it reads zeros,
// which lead nowhere.
// The columns are the trie's byteClasses, or its foldedByteClasses for a folded name.
inline Scores scoreLastBytes(std::uint64_t last, const std::uint8_t* columns) {
  std::uint32_t tally = 0;  // one byte per group
  std::uint16_t node = rootNode;
  for (std::size_t d = 0; d < maxEndingBytes; ++d) {
    const auto byte = static_cast<unsigned char>(last >> (8 * d));
    node = endingTrie.nextNodes[(std::size_t{node} << byteClassBits) | columns[byte]];
    tally += endingTrie.tallies[node];
  }
  return {static_cast<std::uint8_t>(tally), static_cast<std::uint8_t>(tally >> 8)};
}

}  // namespace quorbel

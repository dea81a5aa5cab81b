// SPDX-License-Identifier: MIT
// The scorer's two halves, for the library's own functions that score bytes they have made
// themselves: the packing of a name's last bytes, and the walk through the trie that scores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ending_tables.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"

namespace quorbel {

// The name's last eight bytes packed, the last byte lowest: every ending's bytes are then the
// lowest of them (quorbel/utf8.hpp, which the front ends that look at a name's end share).
inline std::uint64_t lastBytes(std::string_view name) { return utf8::PackedEnd(name); }

// No ending begins with a continuation byte, and a byte that is not one always begins a
// character (a well-formed sequence has only continuations after its lead). So wherever an
// ending's bytes end the name, they are the name's last whole characters, as many as the
// ending has, which is the number of its list: the sums are those of comparing the last k
// characters with every list of length k, and the trie needs nothing but the last bytes. All six
// steps run for every name, with no branch on its bytes; past the name's start it reads zeros,
// which lead nowhere.
// The columns are the trie's byteClasses, or its foldedByteClasses for a folded name.
inline Scores scoreLastBytes(std::uint64_t last, const std::uint8_t* columns) {
  std::uint32_t tally = 0;                // one byte per group
  std::size_t row = rootNode * rowBytes;  // where the node's row begins, in bytes
  const char* const rows = reinterpret_cast<const char*>(endingTrie.nextNodes);
  for (std::size_t d = 0; d < maxEndingBytes; ++d) {
    const auto byte = static_cast<unsigned char>(last >> (8 * d));
    std::uint16_t next = 0;
    std::memcpy(&next, rows + row + columns[byte], sizeof next);
    row = next;
    tally += endingTrie.tallies[row / rowBytes];
  }
  return {static_cast<std::uint8_t>(tally), static_cast<std::uint8_t>(tally >> 8)};
}

}  // namespace quorbel

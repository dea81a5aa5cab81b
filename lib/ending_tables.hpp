// SPDX-License-Identifier: MIT
// The built-in ending tables and the trie derived from them at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "quorbel/quorbel.hpp"

namespace quorbel {

inline constexpr std::size_t groupCount = 2;  // female, then male
inline constexpr std::size_t listCount = 6;   // list k - 1 holds endings of k characters

using EndingList = std::span<const std::string_view>;
using EndingGroup = std::array<EndingList, listCount>;

// Group 0 is female and feeds oestrogen, group 1 is male and feeds testosteron.
extern const std::array<EndingGroup, groupCount> signals;

// The endings as a trie over their bytes, read from the last byte back. From the root, each of
// a name's last bytes leads to the node of the bytes read so far, which holds the tally of the
// ending those bytes spell, if any: its length in characters (the number of its list), in the
// byte of its group (0 for female, 1 for male). A byte that stands in no ending, 0 among them,
// leads to node 0, which leads only to itself and holds nothing.
inline constexpr std::size_t maxEndingBytes = decisiveBytes;  // the longest ending, in bytes
inline constexpr unsigned byteClassBits = 5;  // room for every byte of the endings, and one
inline constexpr std::uint16_t rootNode = 1;

// A row's size in bytes. Rows and columns are counted in bytes, so that a step of the walk is one
// addition and one load: in WebAssembly, each shift and mask between the dependent loads is an
// instruction of its own.
inline constexpr std::size_t rowBytes = sizeof(std::uint16_t) << byteClassBits;

struct EndingTrie {
  // For every byte, where its column lies in a row of nextNodes, in bytes.
  const std::uint8_t* byteClasses;
  // One row of 2^byteClassBits per node, each entry where the next node's row begins, in bytes
  // from the first row (the node times rowBytes).
  const std::uint16_t* nextNodes;
  const std::uint16_t* tallies;  // one per node
  // The columns for folded names: an ASCII capital in its small letter's, so that walking with
  // them reads the capitals of a name as lower case, at no cost.
  const std::uint8_t* foldedByteClasses;
  // Whether folding a character other than ASCII can change a walk that reaches its last
  // byte, as it cannot when that byte stands in no ending and nor does the last byte of the
  // character's lower case. For characters of two bytes one bit each, 64 to a lead byte (by
  // its low five bits); for the others, for every last byte, whether it may hold for any
  // character that the byte ends.
  const std::uint64_t* twoByteFoldingMatters;
  const bool* foldingMatters;
};
extern const EndingTrie endingTrie;

constexpr std::uint16_t nextNode(const EndingTrie& trie, std::uint16_t node, unsigned char byte) {
  const std::size_t entry = (node * rowBytes + trie.byteClasses[byte]) / sizeof(std::uint16_t);
  return static_cast<std::uint16_t>(trie.nextNodes[entry] / rowBytes);
}

}  // namespace quorbel

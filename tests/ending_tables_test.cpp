// SPDX-License-Identifier: MIT
#include "ending_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "literal_scorer.hpp"

namespace {

// Checks the lists of endings first and then the trie that must agree with them. A list is found
// by its group and by k - 1, where k is the length of its entries in characters. trieTally walks
// the trie from the root over a text's bytes in reverse, and the last test compares the tally it
// reaches with the one the lists imply. That comparison expects a single group and length per
// entry, so it relies on no ending standing in two lists.
TEST(EndingTables, ListsHoldTheirCounts) {
  const std::array<std::array<std::size_t, quorbel::listCount>, quorbel::groupCount> counts = {{
      {4, 14, 38, 34, 16, 4},
      {7, 29, 97, 54, 17, 2},
  }};
  // The row sums of counts: 4 + 14 + 38 + 34 + 16 + 4 = 110 and 7 + 29 + 97 + 54 + 17 + 2 = 206.
  const std::array<std::size_t, quorbel::groupCount> totals = {110, 206};
  for (std::size_t group = 0; group < quorbel::groupCount; ++group) {
    std::size_t total = 0;
    for (std::size_t k = 1; k <= quorbel::listCount; ++k) {
      EXPECT_EQ(quorbel::signals[group][k - 1].size(), counts[group][k - 1]) << group << " " << k;
      total += quorbel::signals[group][k - 1].size();
    }
    EXPECT_EQ(total, totals[group]);
  }
}

TEST(EndingTables, EveryEntryIsAsLongAsItsList) {
  for (const quorbel::EndingGroup& group : quorbel::signals) {
    for (std::size_t k = 1; k <= quorbel::listCount; ++k) {
      for (const std::string_view entry : group[k - 1]) {
        // Length is in characters, not bytes: "örn" takes four bytes but stands in a list for k =
        // 3.
        EXPECT_EQ(literal::characterStarts(std::string(entry)).size(), k) << entry;
      }
    }
  }
}

TEST(EndingTables, NoEndingStandsTwice) {
  // One set for both groups, so an ending shared between them fails as well.
  std::set<std::string_view> seen;
  for (const quorbel::EndingGroup& group : quorbel::signals) {
    for (const quorbel::EndingList list : group) {
      for (const std::string_view entry : list) EXPECT_TRUE(seen.insert(entry).second) << entry;
    }
  }
}

TEST(EndingTables, KeepsTheEntriesThatAreEasyToLose) {
  const auto holds = [](std::size_t group, std::size_t k, std::string_view entry) {
    const quorbel::EndingList list = quorbel::signals[group][k - 1];
    return std::find(list.begin(), list.end(), entry) != list.end();
  };
  EXPECT_TRUE(holds(0, 3, "Joy"));
  EXPECT_TRUE(holds(0, 3, "joy"));
  EXPECT_TRUE(holds(1, 3, "örn"));
  EXPECT_TRUE(holds(1, 4, "önke"));
  EXPECT_TRUE(holds(1, 4, "ören"));
}

// The tally of the node that the text, read back from its last byte, leads to.
std::uint16_t trieTally(std::string_view text) {
  std::uint16_t node = quorbel::rootNode;
  // The test comes before the decrement, so i runs from size - 1 down to 0 and an empty text stays
  // at the root.
  for (std::size_t i = text.size(); i-- > 0;) {
    node = quorbel::nextNode(quorbel::endingTrie, node, static_cast<unsigned char>(text[i]));
  }
  return quorbel::endingTrie.tallies[node];
}

TEST(EndingTables, TrieHoldsEveryEntryInItsGroupAndNothingElse) {
  for (std::size_t group = 0; group < quorbel::groupCount; ++group) {
    for (std::size_t k = 1; k <= quorbel::listCount; ++k) {
      for (const std::string_view entry : quorbel::signals[group][k - 1]) {
        // Each group has its own byte of the tally: "Joy" in group 0 gives 3, "örn" in group 1
        // gives 3 << 8 = 768.
        EXPECT_EQ(trieTally(entry), k << (8 * group)) << entry;
      }
    }
  }
  // Prefixes and suffixes of endings, other cases, bytes in no ending, and a trailing 0.
  using namespace std::string_view_literals;
  // The sv suffix keeps the trailing 0, which a plain literal would lose by ending at it.
  const auto others = std::to_array<std::string_view>(
      {"x", "Kim", "JOY", "oerr", "\x80", "irste", "rsten", "\xb6rn", "a\0"sv});
  for (const std::string_view other : others) {
    EXPECT_EQ(trieTally(other), 0) << other;
  }
}

}  // namespace

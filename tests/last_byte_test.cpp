// SPDX-License-Identifier: MIT
// Every byte from 80 to FF as a name's last byte (tests/data/last_byte_answers.txt): the
// library's scores, plain and folded, its trimming, and its step back over the last character, read
// from the end and from the front, are those of the table.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"

namespace {

struct Row {
  std::string name;
  unsigned oestrogen, testosteron, foldedOestrogen, foldedTestosteron;
  std::size_t lastCharacter;
  std::size_t trimmed;
};

std::vector<Row> table() {
  std::vector<Row> rows;
  std::ifstream file(QUORBEL_LAST_BYTE_ANSWERS);
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex;
    Row row{};
    fields >> hex >> row.oestrogen >> row.testosteron >> row.foldedOestrogen >>
        row.foldedTestosteron >> row.lastCharacter >> row.trimmed;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
      row.name += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    rows.push_back(row);
  }
  return rows;
}

std::string shown(const std::string& name) {
  std::string out;
  for (const char byte : name) {
    constexpr const char* digits = "0123456789abcdef";
    out += digits[static_cast<unsigned char>(byte) >> 4];
    out += digits[static_cast<unsigned char>(byte) & 15];
  }
  return out;
}

TEST(LastByte, EveryByteAfterLettersAndLeadsAnswersAsTheTable) {
  const std::vector<Row> rows = table();
  ASSERT_EQ(rows.size(), 44U * 128U);
  for (const Row& row : rows) {
    const quorbel::Scores plain = quorbel::ScoreName(row.name);
    const quorbel::Scores folded = quorbel::ScoreFoldedName(row.name);
    EXPECT_EQ(plain.oestrogen, row.oestrogen) << shown(row.name);
    EXPECT_EQ(plain.testosteron, row.testosteron) << shown(row.name);
    EXPECT_EQ(folded.oestrogen, row.foldedOestrogen) << shown(row.name);
    EXPECT_EQ(folded.testosteron, row.foldedTestosteron) << shown(row.name);
    EXPECT_EQ(quorbel::TrimName(row.name).size(), row.trimmed) << shown(row.name);
    EXPECT_EQ(quorbel::utf8::CharacterBefore(row.name, row.name.size()).size, row.lastCharacter)
        << shown(row.name);
    // From the front, the characters end where the last one begins.
    std::size_t at = 0;
    while (at + row.lastCharacter < row.name.size()) {
      at += quorbel::utf8::CharacterAt(row.name, at).size;
    }
    EXPECT_EQ(at + row.lastCharacter, row.name.size()) << shown(row.name);
    EXPECT_EQ(quorbel::utf8::CharacterAt(row.name, at).size, row.lastCharacter) << shown(row.name);
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The fast scorer must give exactly the scores of the literal algorithm, for any bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "end_of_string.hpp"
#include "literal_scorer.hpp"
#include "name_fixture.hpp"
#include "quorbel/quorbel.hpp"

namespace {

void expectSameAsLiteral(const std::string& name) {
  const quorbel::Scores fast = quorbel::ScoreName(name);
  const quorbel::Scores slow = literal::scoreName(name);
  ASSERT_EQ(fast.oestrogen, slow.oestrogen) << '"' << name << '"';
  ASSERT_EQ(fast.testosteron, slow.testosteron) << '"' << name << '"';
  for (std::size_t n = 1; n <= quorbel::listCount + 1; ++n) {
    ASSERT_EQ(quorbel::endOfString(name, n), literal::endOfString(name, n)) << name << " " << n;
  }
}

TEST(Equivalence, FixtureNames) {
  const std::vector<std::string> names = loadNames();
  ASSERT_GE(names.size(), 1000U);
  for (const std::string& name : names) expectSameAsLiteral(name);
}

// A random name built from pieces that exercise the scorer: letters, multi-byte characters,
// whole endings from the tables, and bytes that break UTF-8 in every way.
std::string randomName(std::mt19937& random) {
  static const std::vector<std::string> characters = {
      "ä", "ö", "ü", "ß", "Ö", "é", "ñ", "Ω", "я", "€", "語", "😀", "\xf4\x8f\xbf\xbf"};
  static const std::vector<std::string> broken = {"\x80",
                                                  "\xbf",
                                                  "\xc0\xaf",
                                                  "\xc1\xbf",
                                                  "\xc3",
                                                  "\xe2\x82",
                                                  "\xe0\x80\xaf",
                                                  "\xe0\x9f\xbf",
                                                  "\xed\xa0\x80",
                                                  "\xed\xbf\xbf",
                                                  "\xf0\x9f\x98",
                                                  "\xf0\x8f\xbf\xbf",
                                                  "\xf4\x90\x80\x80",
                                                  "\xf5",
                                                  "\xf8",
                                                  "\xfe",
                                                  "\xff",
                                                  std::string(1, '\0')};
  std::vector<std::string_view> endings;
  for (const quorbel::EndingGroup& group : quorbel::signals) {
    for (const quorbel::EndingList list : group)
      endings.insert(endings.end(), list.begin(), list.end());
  }
  const auto pick = [&random](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
  };
  std::string name;
  const std::size_t pieces = pick(12);
  for (std::size_t i = 0; i < pieces; ++i) {
    switch (pick(5)) {
      case 0:
        name += static_cast<char>((pick(2) == 0 ? 'a' : 'A') + pick(26));
        break;
      case 1:
        name += characters[pick(characters.size())];
        break;
      case 2:
        name += endings[pick(endings.size())];
        break;
      case 3:
        name += broken[pick(broken.size())];
        break;
      default:
        name += static_cast<char>(pick(256));
        break;
    }
  }
  return name;
}

TEST(Equivalence, RandomNames) {
  std::mt19937 random(20261221);  // fixed, so that a failure can be replayed
  for (int i = 0; i < 100000; ++i) expectSameAsLiteral(randomName(random));
}

// Every name of up to four bytes over letters that end names and bytes that open, continue or
// break sequences: the scorer reads names this short byte by byte or in overlapping words, and
// switches between its ASCII and its general path on exactly these bytes.
TEST(Equivalence, EveryShortName) {
  const std::string alphabet = {'a',    'e',    'n',    'A',    '\0',   '\x80', '\x8f',
                                '\x90', '\x9f', '\xa0', '\xa4', '\xb6', '\xbf', '\xc3',
                                '\xe0', '\xed', '\xf0', '\xf4', '\xff'};
  std::vector<std::string> names = {""};
  for (std::size_t start = 0; names.back().size() < 4;) {
    const std::size_t end = names.size();  // extend the names of the last length by one byte
    for (std::size_t i = start; i < end; ++i) {
      for (const char byte : alphabet) names.push_back(names[i] + byte);
    }
    start = end;
  }
  for (const std::string& name : names) expectSameAsLiteral(name);
}

}  // namespace

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_of_string.hpp"
#include "quorbel/quorbel.hpp"

namespace {

struct Scored {
  std::string name;
  int oestrogen;
  int testosteron;
};

TEST(EndingScorer, ScoresBothGroups) {
  const std::vector<Scored> cases = {
      {"Kirsten", 6, 2},  // "irsten"; "en"
      {"Joy", 4, 2},      // "y", "Joy"; "oy"
      {"Enjoy", 4, 2},    // "y", "joy"; "oy"
      {"Kim", 0, 2},      // "kim" does not match the capital; "im"
      {"Iris", 0, 1},     // "iris" does not match the capital; "s"
      {"Björn", 0, 3},    // "örn": three characters in four bytes
      {"Sören", 3, 6},    // "ren"; "en", "ören"
      {"Hönke", 1, 4},    // "e"; "önke"
      {"Philipp", 0, 6},  // "hilipp"
      {"Siedrun", 3, 6},  // "run"; "iedrun"
      {"Gudrun", 3, 0},
      {"Willy", 1, 0},  // "willy" is lower case
      {"willy", 1, 5},
      {"Otto", 0, 1},
      {"Alex", 0, 0},
      {"a", 1, 0},
      {"", 0, 0},
      {"ö", 0, 0},
      {"Bjo\xcc\x88rn", 0, 0},  // o and a combining diaeresis are not "ö"
      // Ill-formed bytes are characters of their own.
      {"\x80Kirsten", 6, 2},
      {"\xc3\xc3Kirsten", 6, 2},
      {"Kirsten\x80", 0, 0},
      {"Sö\x80ren", 3, 2},
      {"\xc3ren", 3, 2},      // the lead byte does not swallow "r"
      {"Bj\xc3rn", 0, 0},     // a lone lead byte is not "ö"
      {"Bj\xb6rn", 0, 0},     // nor is a lone continuation byte
      {"B\xc0\xb6rn", 0, 0},  // nor an overlong form
      {"Anna\xed\xa0\x80", 0, 0},
      {"Sören\xf4\x90\x80\x80", 0, 0},
  };
  for (const Scored& c : cases) {
    const quorbel::Scores scores = quorbel::ScoreName(c.name);
    EXPECT_EQ(scores.oestrogen, c.oestrogen) << c.name;
    EXPECT_EQ(scores.testosteron, c.testosteron) << c.name;
  }
}

TEST(EndingScorer, LabelPositionFollowsTheHigherScore) {
  EXPECT_EQ(quorbel::LabelPosition({0, 1}), 0);
  EXPECT_EQ(quorbel::LabelPosition({1, 0}), 1);
  EXPECT_EQ(quorbel::LabelPosition({0, 0}), 2);
  EXPECT_EQ(quorbel::LabelPosition({21, 21}), 2);
  EXPECT_EQ(quorbel::LabelPosition({20, 21}), 0);
}

struct Cut {
  std::string text;
  std::size_t n;
  std::string ending;
};

TEST(EndOfString, CutsWholeCharacters) {
  const std::vector<Cut> cases = {
      {"Björn", 3, "örn"},
      {"Björn", 4, "jörn"},
      {"Björn", 9, "Björn"},
      {"", 1, ""},
      {"a\xf0\x9f\x98\x80", 1, "\xf0\x9f\x98\x80"},  // four bytes, one character
      {"x\xe2\x82\xac", 1, "\xe2\x82\xac"},
      {"\xf4\x8f\xbf\xbf", 1, "\xf4\x8f\xbf\xbf"},  // U+10FFFF, the last code point
      {"\xc3r", 1, "r"},
      {"\xc3r", 2, "\xc3r"},
      {"\xf0\x9f\x98", 1, "\x98"},  // truncated: three characters
      {"\xe2\x82", 1, "\x82"},
      {"\xe0\x80\xaf", 1, "\xaf"},  // overlong
      {"\xc0\xaf", 1, "\xaf"},
      {"\xed\xa0\x80", 2, "\xa0\x80"},  // encoded surrogate
      {"\xf4\x90\x80\x80", 1, "\x80"},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 1, "\x80"},
      {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},
      {"a\xc3\xb6\x80", 2, "\xc3\xb6\x80"},
      {"\xc3\xb6\xb6", 1, "\xb6"},  // a continuation past the sequence's end
  };
  for (const Cut& c : cases) {
    EXPECT_EQ(quorbel::endOfString(c.text, c.n), c.ending) << c.text << " " << c.n;
  }
}

}  // namespace

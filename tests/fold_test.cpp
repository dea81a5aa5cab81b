// SPDX-License-Identifier: MIT
// Folded scoring: the tables against Unicode's own files, trimming and lower case on names as
// spreadsheets hold them, ill-formed bytes left alone, and the scores of folding only a name's
// end against those of folding all of it.
#include "quorbel/fold.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "ending_scorer.hpp"
#include "literal_folding.hpp"
#include "literal_scorer.hpp"
#include "name_fixture.hpp"
#include "name_folding.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"
#include "unicode_data.hpp"

namespace {

using literal::utf8;

std::string hex(char32_t code) {
  constexpr const char* digits = "0123456789ABCDEF";
  std::string text;
  for (int shift = 20; shift >= 0; shift -= 4) text += digits[(code >> shift) & 0xF];
  return "U+" + text;
}

// The decisive bytes of a packed name, and the packing of a name's last bytes.
std::uint64_t decisive(std::uint64_t packed) { return packed & quorbel::decisiveMask; }
std::uint64_t lastBytes(std::string_view name) { return decisive(quorbel::lastBytes(name)); }

// The name's characters mapped to lower case, packed as lastBytes packs them: the lowest
// decisiveBytes bytes are those of the whole folded name, the bytes above them may be anything.
std::uint64_t foldedEnd(std::string_view name) {
  return quorbel::lowerAsciiBytes(quorbel::foldedBeyondAscii(name, quorbel::lastBytes(name)));
}

// The examples' ASCII in lower case (Ö to ö by hand).
std::string foldAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = text.find("\xc3\x96");
  if (at != std::string::npos) text[at + 1] = '\xb6';
  return text;
}

void expectScores(quorbel::Scores got, quorbel::Scores expected, const std::string& name) {
  EXPECT_EQ(got.oestrogen, expected.oestrogen) << '"' << name << '"';
  EXPECT_EQ(got.testosteron, expected.testosteron) << '"' << name << '"';
}

// The tests that compare with Unicode's files, which must be those of the tables' version.
class UnicodeFiles : public testing::Test {
 protected:
  static const UnicodeData& data() {
    static const UnicodeData read = readUnicodeData();
    return read;
  }

  void SetUp() override {
    if (data().version.empty()) {
      GTEST_SKIP() << "no UnicodeData.txt and PropList.txt in '" << QUORBEL_UNICODE_DATA_DIR
                   << "' (Debian's unicode-data package)";
    }
    if (data().version != quorbel::unicode::version) {
      GTEST_SKIP() << "the files are of Unicode " << data().version << ", the tables of "
                   << quorbel::unicode::version << ": run lib/unicode/generate_fold_tables.py";
    }
  }

  static std::string fold(const std::string& name) {
    return literal::foldName(
        name, [](char32_t c) { return data().lowerOf(c); },
        [](char32_t c) { return data().isSpace(c); });
  }
};

TEST_F(UnicodeFiles, TablesHoldEveryCodePoint) {
  EXPECT_GT(data().lower.size(), 1400U);
  EXPECT_EQ(data().whiteSpace.size(), 25U);
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    ASSERT_EQ(quorbel::lowerCase(code), data().lowerOf(code)) << hex(code);
    ASSERT_EQ(quorbel::isWhiteSpace(code), data().isSpace(code)) << hex(code);
  }
}

// Every length of character to every other (İ to i, Ⱥ to ⱥ, 𐐀 to 𐐨), at the end of a name,
// before other characters, and as many as fill the decisive bytes.
TEST_F(UnicodeFiles, EveryMappedCharacterFolds) {
  for (const auto& [upper, lower] : data().lower) {
    const std::string from = utf8(upper);
    const std::string to = utf8(lower);
    std::string many = from;
    std::string folded = to;
    for (const char* after : {"", "AB", "Ab\xc3\x96", "\xe2\x82"}) {
      ASSERT_EQ(decisive(foldedEnd(from + after)), lastBytes(to + foldAscii(after)))
          << hex(upper) << " " << after;
    }
    for (int i = 0; i < 7; ++i) {
      many += from;
      folded += to;
      ASSERT_EQ(decisive(foldedEnd(many)), lastBytes(folded)) << hex(upper) << " " << i;
    }
  }
}

TEST_F(UnicodeFiles, EveryWhiteSpaceIsTrimmed) {
  for (const char32_t code : data().whiteSpace) {
    const std::string space = utf8(code);
    const auto joined = [&space](std::initializer_list<std::string_view> words) {
      std::string text;
      for (const std::string_view word : words) text.append(word).append(space);
      return text;
    };
    const std::string name = space + joined({"", "Anna", "Maria"});
    EXPECT_EQ(quorbel::TrimName(name), joined({"Anna"}) + "Maria") << hex(code);
    EXPECT_EQ(quorbel::FirstWord(name), "Anna") << hex(code);
    EXPECT_EQ(quorbel::TrimName(space), "") << hex(code);
    EXPECT_EQ(quorbel::FirstWord(joined({""})), "") << hex(code);
    expectScores(quorbel::ScoreFoldedName(joined({"", "MARIA", ""})), quorbel::ScoreName("maria"),
                 name);
  }
}

// Names of pieces that reach every path: capitals of every kind, endings in capitals, every
// white space, and bytes that break UTF-8 in every way, some of them around white space.
std::string randomName(std::mt19937& random, const std::vector<std::string>& capitals,
                       const std::vector<std::string>& spaces) {
  static const std::vector<std::string> others = {
      "a", "e", "n", "ö", "ß", "я", "語", "😀", "\u200b", "\ufeff", "\u180e", "Kirsten", "MARIA"};
  static const std::vector<std::string> broken = {"\x80",         "\xa0",
                                                  "\x85",         "\xc2",
                                                  "\xe3\x80",     "\xe2\x80",
                                                  "\xe1\x9a",     "\xc0\xa0",
                                                  "\xe0\x80\xa0", "\xed\xa0\x80",
                                                  "\xf0\x90\x90", "\xf4\x90\x80\x80",
                                                  "\xff",         std::string(1, '\0')};
  std::vector<std::string_view> endings;
  for (const quorbel::EndingGroup& group : quorbel::signals) {
    for (const quorbel::EndingList list : group)
      endings.insert(endings.end(), list.begin(), list.end());
  }
  const auto pick = [&random](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
  };
  std::string name;
  const std::size_t pieces = pick(14);
  for (std::size_t i = 0; i < pieces; ++i) {
    switch (pick(6)) {
      case 0:
        name += capitals[pick(capitals.size())];
        break;
      case 1: {
        std::string ending(endings[pick(endings.size())]);
        for (char& c : ending) c = pick(2) == 0 ? static_cast<char>(std::toupper(c)) : c;
        name += ending;
        break;
      }
      case 2:
        name += spaces[pick(spaces.size())];
        break;
      case 3:
        name += broken[pick(broken.size())];
        break;
      case 4:
        name += others[pick(others.size())];
        break;
      default:
        name += static_cast<char>(pick(256));
        break;
    }
  }
  return name;
}

// Folding only the end, after trimming only the end, scores as folding the whole trimmed name
// and scoring that; and the last foldDecisiveBytes bytes of the name without its trailing
// white space score as the whole.
TEST_F(UnicodeFiles, FoldingTheEndScoresAsFoldingAll) {
  std::vector<std::string> capitals;
  for (const auto& [upper, lower] : data().lower) capitals.push_back(utf8(upper));
  std::vector<std::string> spaces;
  for (const char32_t code : data().whiteSpace) spaces.push_back(utf8(code));
  const auto isSpace = [](char32_t c) { return data().isSpace(c); };

  std::mt19937 random(20261223);  // fixed, so that a failure can be replayed
  for (int i = 0; i < 200000; ++i) {
    const std::string name = randomName(random, capitals, spaces);
    const std::string folded = fold(name);
    const quorbel::Scores scores = quorbel::ScoreFoldedName(name);
    expectScores(scores, literal::scoreName(folded), name);
    ASSERT_EQ(quorbel::TrimName(name), literal::trimName(name, isSpace)) << name;
    ASSERT_EQ(quorbel::FirstWord(name), literal::firstWord(name, isSpace)) << name;
    const std::string_view end = quorbel::trimEnd(name);
    const std::string_view last =
        end.substr(end.size() - std::min(end.size(), quorbel::foldDecisiveBytes));
    expectScores(quorbel::ScoreFoldedName(last), scores, name);
    if (testing::Test::HasFailure()) return;
  }
}

TEST_F(UnicodeFiles, FixtureNamesInEveryCase) {
  for (const std::string& name : loadNames()) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& form : {name, upper, " " + upper + "\t ", "\u3000" + name + "\u00a0"}) {
      expectScores(quorbel::ScoreFoldedName(form), literal::scoreName(fold(form)), form);
    }
  }
}

// Without Unicode's files: what users see.
TEST(Folding, NamesAsSpreadsheetsHoldThem) {
  struct Case {
    std::string name;
    std::string scoredAs;  // the folded name
  };
  const std::vector<Case> cases = {
      {"MARIA", "maria"},
      {"Anna ", "anna"},
      {" KIRSTEN\t", "kirsten"},
      {"\r\nOtto\r\n", "otto"},
      {"JOY", "joy"},
      {"Kim", "kim"},                    // "Kim" alone gets only "im"; folded it is "kim"
      {"BJÖRN", "björn"},                // Ö to ö
      {"SÖREN\u00a0", "sören"},          // no-break space
      {"\u3000ANNA\u2003", "anna"},      // ideographic and em space
      {"\u212aIM", "kim"},               // Kelvin sign to k, three bytes to one
      {"\u0130NES", "ines"},             // İ to i, two bytes to one
      {"ANNA SCHMIDT", "anna schmidt"},  // the surname decides, as without folding
      {"Anna\u200b", "anna\u200b"},      // zero-width space is no white space
      {"Anna\ufeff", "anna\ufeff"},      // neither is a byte-order mark
      {"", ""},
      {" \t\n ", ""},
  };
  for (const Case& c : cases) {
    expectScores(quorbel::ScoreFoldedName(c.name), quorbel::ScoreName(c.scoredAs), c.name);
  }
  EXPECT_EQ(quorbel::LabelFor(quorbel::defaultLabels, quorbel::ScoreFoldedName("MARIA")), "w");
  EXPECT_EQ(quorbel::LabelFor(quorbel::defaultLabels, quorbel::ScoreFoldedName("Anna ")), "w");
  EXPECT_EQ(quorbel::LabelFor(quorbel::defaultLabels, quorbel::ScoreName("MARIA")), "n");
  EXPECT_EQ(quorbel::LabelFor(quorbel::defaultLabels, quorbel::ScoreName("Anna ")), "n");
  // A column of whole names: the first word, folded.
  EXPECT_EQ(quorbel::FirstWord(" ANNA\u00a0 SCHMIDT "), "ANNA");
  EXPECT_EQ(quorbel::LabelFor(quorbel::defaultLabels,
                              quorbel::ScoreFoldedName(quorbel::FirstWord(" ANNA SCHMIDT"))),
            "w");
}

// A byte outside a well-formed sequence is a character of its own: never white space, never
// mapped, and it breaks no character after it.
TEST(Folding, IllFormedBytesStay) {
  struct Case {
    std::string name;
    std::string trimmed;
    std::string folded;
  };
  // A case a line: clang-format would split the joined literals over lines.
  // clang-format off
  const std::vector<Case> cases = {
      {"AN\xc3", "AN\xc3", "an\xc3"},                    // a lead byte at the end
      {"\xc3" "A", "\xc3" "A", "\xc3" "a"},              // a lead byte before a capital
      {"\xa0" "ANNA\xa0", "\xa0" "ANNA\xa0", "\xa0" "anna\xa0"},  // no-break space's last byte
      {"\x85 A", "\x85 A", "\x85 a"},                    // next line's last byte
      {"ANNA\xe3\x80", "ANNA\xe3\x80", "anna\xe3\x80"},  // ideographic space cut short
      {" \xc0\xa0 ", "\xc0\xa0", "\xc0\xa0"},            // an overlong space
      {"\xe0\x80\xa0", "\xe0\x80\xa0", "\xe0\x80\xa0"},  // another
      {"\xc3\x96\x80", "\xc3\x96\x80", "\xc3\xb6\x80"},  // Ö, then a stray continuation
      {"\xf0\x90\x90", "\xf0\x90\x90", "\xf0\x90\x90"},  // 𐐀 cut short
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // 𐐀 whole, to 𐐨
      {"\xed\x9f\xbf", "\xed\x9f\xbf", "\xed\x9f\xbf"},  // the last before the surrogates
      {"\xed\xa0\x80", "\xed\xa0\x80", "\xed\xa0\x80"},  // a surrogate's form
      {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},  // above U+10FFFF
      {std::string("A\0B", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(quorbel::TrimName(c.name), c.trimmed) << c.name;
    EXPECT_EQ(decisive(foldedEnd(quorbel::TrimName(c.name))), lastBytes(c.folded)) << c.name;
  }
}

// The reading of characters from either end, against the literal one from the front.
TEST(Folding, CharactersReadAlikeFromBothEnds) {
  const std::vector<std::string> names = {"Anna",
                                          "\xc3\xb6\x80\x80",
                                          "\xe2\x82\xe2\x82\xac",
                                          "\xf0\x9f\x98\x80\xf0\x9f\x98",
                                          "\x80\xbf\xc2",
                                          "\xf4\x8f\xbf\xbf\xf4\x90\x80\x80\xed\x9f\xbf"};
  for (const std::string& name : names) {
    const std::vector<literal::Character> expected = literal::characters(name);
    std::size_t at = 0;
    for (const literal::Character& character : expected) {
      const quorbel::utf8::Character read = quorbel::utf8::CharacterAt(name, at);
      EXPECT_EQ(read.size, character.bytes.size()) << name << " at " << at;
      at += read.size;
    }
    std::size_t end = name.size();
    for (auto c = expected.rbegin(); c != expected.rend(); ++c) {
      const quorbel::utf8::Character read = quorbel::utf8::CharacterBefore(name, end);
      EXPECT_EQ(read.size, c->bytes.size()) << name << " before " << end;
      EXPECT_EQ(read.code == quorbel::utf8::loneByte, c->code == literal::loneByte) << name;
      if (c->code != literal::loneByte) {
        EXPECT_EQ(read.code, c->code) << name;
      }
      end -= read.size;
    }
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// End to end: every answer as the library gives it, and a sample as `quorbel -n` does.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "literal_scorer.hpp"
#include "name_fixture.hpp"
#include "run_binary.hpp"

namespace {

// The line of the first byte that begins no well-formed UTF-8 sequence (0: none).
std::uint64_t firstIllFormedLine(const std::string& text) {
  // Tries each form of a well-formed sequence at the current byte, independently of the program's
  // own check. Lines are counted from 1, which leaves 0 free for text without a fault.
  std::uint64_t line = 1;
  for (std::size_t at = 0; at < text.size();) {
    bool matched = false;
    for (const literal::Form& form : literal::wellFormed()) {
      const std::size_t length = form.rest.size() + 1;
      // The length is checked first, so the comparison of the remaining bytes cannot run past the
      // end; a sequence cut off by the end of the text thus matches no form.
      if (at + length > text.size() || !literal::within(form.first, text[at])) continue;
      matched = true;
      for (std::size_t i = 0; i < form.rest.size(); ++i)
        matched = matched && literal::within(form.rest[i], text[at + 1 + i]);
      if (matched) {
        at += length;
        break;
      }
    }
    if (!matched) return line;
    // at is already past the sequence, so this looks at its last byte. Only a line feed itself
    // ends in that byte, as continuation bytes start at 80.
    if (text[at - 1] == '\n') ++line;
  }
  return 0;
}

// Empty for well-formed text, so callers can compare it with standard error in either case.
std::string illFormedMessage(const std::string& path, const std::string& text) {
  const std::uint64_t line = firstIllFormedLine(text);
  if (line == 0) return {};
  return "quorbel-batch: " + path + ":" + std::to_string(line) + std::string(notUtf8);
}

// The line expected with -s: label and both scores between tabs. An empty name gets an empty line,
// without tabs or scores.
std::string libraryAnswer(std::string_view name, const quorbel::Labels& labels) {
  if (name.empty()) return "\n";
  const quorbel::Scores scores = quorbel::ScoreName(name);
  return std::string(quorbel::LabelFor(labels, scores)) + "\t" + std::to_string(scores.oestrogen) +
         "\t" + std::to_string(scores.testosteron) + "\n";
}

// The fixture's names, random bytes, and both again behind fillers long enough that many lines
// cross the boundary of a read, some longer than the whole read buffer.
std::vector<std::string> testNames() {
  std::vector<std::string> names = loadNames();
  // The fixed seed repeats the same names on each run with the same standard library; the
  // distributions' results may differ between libraries.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    for (std::size_t n = length(random); n > 0; --n) {
      const char next = static_cast<char>(byte(random));
      // A line feed would split the name in two and shift all answers after it. Other bytes stay,
      // CR and zero among them, so a name may also come out empty.
      if (next != '\n') name += next;
    }
    names.push_back(name);
  }
  // Taken before the loop, which appends to names and would otherwise go on to its own additions.
  const std::size_t count = names.size();
  std::uniform_int_distribution<std::size_t> filler(100, 5000);
  for (std::size_t i = 0; i < count; i += 3) {
    // A plain letter, a lone continuation byte, or the first byte of a two-, three- or four-byte
    // sequence. The step of 3 reaches all five in turn.
    const char fill = "x\x80\xc3\xe2\xf0"[i % 5];
    names.push_back(std::string(filler(random), fill) + names[i]);
  }
  // Both end in an incomplete sequence: here two bytes of a three-byte one, below a lone C3 after
  // valid characters and stray continuation bytes.
  names.push_back(std::string(700000, '\xe2') + "Kirsten\xe2\x82");
  names.push_back(std::string(700000, 'a') +
                  "\xf0\x9f\x98\x80\xc3\xa4\x80\x80\xbf\xe2\x82\xac\xc3");
  return names;
}

TEST(Equivalence, EveryLineAsTheLibraryAnswersIt) {
  const quorbel::Labels labels = quorbel::defaultLabels;
  std::string input;
  std::string expected;
  for (const std::string& name : testNames()) {
    input += name + "\n";
    std::string_view scored = name;
    // With the line feed added, a CR at the end of a name makes a CRLF, so exactly one is taken
    // off before scoring. A name of CR alone is then empty.
    if (!scored.empty() && scored.back() == '\r') scored.remove_suffix(1);
    expected += libraryAnswer(scored, labels);
  }
  Inputs inputs;
  const std::string path = inputs.add(input);
  const Outcome outcome = batch({"-s", path});
  ASSERT_EQ(outcome.err, illFormedMessage(path, input));
  ASSERT_EQ(outcome.status, 0);
  std::size_t line = 0;
  // Compared line by line so that a failure shows one answer and its number. The size check after
  // the loop catches output beyond the last expected line.
  for (std::size_t at = 0, from = 0; at < expected.size(); ++at) {
    if (expected[at] != '\n') continue;
    ++line;
    ASSERT_EQ(outcome.out.substr(from, at + 1 - from), expected.substr(from, at + 1 - from))
        << "line " << line;
    from = at + 1;
  }
  EXPECT_EQ(outcome.out.size(), expected.size());
}

TEST(Equivalence, EveryCsvRecordAsTheLibraryAnswersIt) {
  const char delimiter = ';';
  const quorbel::Labels labels = {"male", "female", "none"};
  std::string input = "id;name;rest\r\n";
  std::string expected = "id;name;rest;gender;oestrogen;testosteron\r\n";
  int id = 0;
  for (const std::string& name : testNames()) {
    // Quoted where the name needs it, or every third time anyway.
    const bool quoted = name.find_first_of(";\"\r\n") != std::string::npos || ++id % 3 == 0;
    std::string field = name;
    if (quoted) {
      field = "\"";
      for (const char byte : name)
        field += byte == '"' ? std::string("\"\"") : std::string(1, byte);
      field += "\"";
    }
    const std::string record = std::to_string(id) + ";" + field + ";r";
    input += record + "\n";
    // Unlike in the test by lines, a CR at the end of a name is inside quotes and is scored with
    // it.
    std::string answer = libraryAnswer(name, labels);
    for (char& byte : answer) byte = byte == '\t' ? delimiter : byte;
    // After the record's last field r, an empty name gets three empty answer fields, ";;;", where
    // another gets a delimiter and its answer with the tabs replaced.
    expected.append(record).append(name.empty() ? ";;;\n" : ";").append(name.empty() ? "" : answer);
  }
  Inputs inputs;
  const std::string path = inputs.add(input);
  const Outcome outcome = batch({"-c", "name", "-d", ";", "-s", "-g", "male,female,none", path});
  ASSERT_EQ(outcome.err, illFormedMessage(path, input));
  ASSERT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out == expected);  // not printed: megabytes
  EXPECT_EQ(outcome.out.size(), expected.size());
}

TEST(Equivalence, ASampleAsQuorbelAnswersIt) {
  std::vector<std::string> sample;
  const std::vector<std::string> names = loadNames();
  for (std::size_t i = 0; i < names.size(); i += 7) {
    // What quorbel -n can be given: no zero byte, not empty, not taken for an option.
    const std::string& name = names[i];
    if (!name.empty() && name[0] != '-' && name.find('\0') == std::string::npos &&
        name.find('\n') == std::string::npos)
      sample.push_back(name);
  }
  // Guards against a sample so thinned by the filter that the comparison would prove little.
  ASSERT_GE(sample.size(), 200U);
  std::string input;
  for (const std::string& name : sample) input += name + "\n";
  Inputs inputs;
  const std::string list = inputs.add(input);
  for (const std::string labels : {"m,w,n", "Mann,Frau,?,x"}) {
    const Outcome outcome = batch({"-g", labels, list});
    ASSERT_EQ(outcome.status, 0);
    std::string expected;
    for (const std::string& name : sample) {
      const Outcome one = run({QUORBEL_CLI_BINARY, {"quorbel", "-n", name, "-g", labels}});
      ASSERT_EQ(one.status, 0);
      // What remains is the label with its line feed, the same line that quorbel-batch writes for
      // the name.
      expected += one.out.substr(0, one.out.size() - 2);  // without the line "4"
    }
    EXPECT_EQ(outcome.out, expected) << labels;
  }
}

}  // namespace

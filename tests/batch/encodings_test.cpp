// SPDX-License-Identifier: MIT
// End to end: input in other encodings (-e, or UTF-16 by its byte order mark), streamed and
// on threads, stopped at a file's first invalid sequence; the note on ill-formed UTF-8.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "name_fixture.hpp"
#include "run_binary.hpp"

namespace {

using namespace std::string_literals;

// German names as a spreadsheet saves them, and what quorbel-batch makes of the UTF-8.
const std::string people = "Vorname;Ort\nBjörn;Köln\nSören;Zürich\nJürgen;Bern\nAnna;Graz\n";
// Expected output for people in whichever encoding it was stored. The genders come from label() on
// the UTF-8 names, so a name converted wrongly shows in the copied fields even where its gender
// happens to agree.
std::string peopleAnswered() {
  return "Vorname;Ort;gender\nBjörn;Köln;" + label("Björn") + "\nSören;Zürich;" + label("Sören") +
         "\nJürgen;Bern;" + label("Jürgen") + "\nAnna;Graz;" + label("Anna") + "\n";
}

// One file run by itself: the options go before its path, and what only names the case when an
// expectation fails.
struct EncodedCase {
  std::string what;
  std::vector<std::string> options;
  std::string input;
  std::string out;
};

// The same text in different encodings must give the same UTF-8 output. Only a byte order mark in
// the input makes a difference, as it comes out as UTF-8's mark before the header.
TEST(Encodings, ReadsEachEncodingAndWritesUtf8) {
  const std::vector<std::string> csv = {"-c", "Vorname", "-d", ";"};
  // Puts the CSV options before a case's own, so that each case spells out only its encoding.
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), csv.begin(), csv.end());
    return more;
  };
  const std::string answered = peopleAnswered();
  // For inputs that begin with a mark, even where -e names the byte order as well. UTF-16 without
  // one expects the plain answered.
  const std::string marked = std::string(mark) + answered;
  // Names that differ between Latin-1, Latin-9 and Windows-1252.
  const std::string czech = "Vorname;Ort\nŠárka;Brno\nTomáš;Praha\nZoë;Wien\n";
  // Š and š tell the encodings apart: they are A6 and A8 in ISO-8859-15 but 8A and 9A in
  // Windows-1252, while ë is EB in both. Reading one as the other would change the copied names.
  const std::string czechAnswered = "Vorname;Ort;gender\nŠárka;Brno;" + label("Šárka") +
                                    "\nTomáš;Praha;" + label("Tomáš") + "\nZoë;Wien;" +
                                    label("Zoë") + "\n";
  const std::vector<EncodedCase> cases = {
      {"UTF-8", csv, people, answered},
      {"UTF-8 named", with({"-e", "UTF-8"}), people, answered},
      {"utf8 named", with({"--encoding=utf8"}), people, answered},
      {"UTF-16LE by its mark", csv, "\xFF\xFE" + utf16(people, false), marked},
      {"UTF-16BE by its mark", csv, "\xFE\xFF" + utf16(people, true), marked},
      {"UTF-16, little-endian mark", with({"-e", "UTF-16"}), "\xFF\xFE" + utf16(people, false),
       marked},
      {"UTF-16 without a mark is big-endian", with({"-e", "utf-16"}), utf16(people, true),
       answered},
      {"UTF-16LE", with({"-e", "UTF-16LE"}), utf16(people, false), answered},
      {"UTF-16BE", with({"-e", "utf-16be"}), utf16(people, true), answered},
      {"UTF-16LE with its mark", with({"-e", "UTF-16LE"}), "\xFF\xFE" + utf16(people, false),
       marked},
      {"ISO-8859-1", with({"-e", "ISO-8859-1"}), latin1(people), answered},
      {"ISO-8859-15", with({"-e", "iso-8859-15"}),
       "Vorname;Ort\n\xA6\xE1rka;Brno\nTom\xE1\xA8;Praha\nZo\xEB;Wien\n", czechAnswered},
      {"WINDOWS-1252", with({"-e", "WINDOWS-1252"}),
       "Vorname;Ort\n\x8A\xE1rka;Brno\nTom\xE1\x9A;Praha\nZo\xEB;Wien\n", czechAnswered},
      {"CP1252", with({"-e", "cp1252"}), latin1(people), answered},
      {"UTF-16 of Windows-1252's letters", csv, "\xFF\xFE" + utf16(czech, false),
       std::string(mark) + czechAnswered},
  };
  Inputs inputs;
  for (const EncodedCase& one : cases) {
    std::vector<std::string> arguments = one.options;
    arguments.push_back(inputs.add(one.input));
    // The empty standard error matters as much as the output: Latin-1 bytes taken for UTF-8 would
    // bring the note on ill-formed input.
    const Outcome outcome = batch(arguments);
    EXPECT_EQ(outcome.out, one.out) << one.what;
    EXPECT_EQ(outcome.err, "") << one.what;
    EXPECT_EQ(outcome.status, 0) << one.what;
  }
}

// Without -c a mark is not split off but scored with the first name, so the expected first answer
// is label() of mark and name together. The lines end in CRLF while the expected labels are of
// names without the CR, so it must be dropped after conversion as well.
TEST(Encodings, AnswersUtf16LinesAsTheirUtf8) {
  // One answer a line, as for the same lines in UTF-8 (whose mark stays part of the first name).
  const std::string names = "Björn\r\nAnna\r\nOtto\r\n";
  Inputs inputs;
  const Outcome utf8 = batch({inputs.add(std::string(mark) + names)});
  // Asserted, since the loop below compares both UTF-16 byte orders with this output.
  ASSERT_EQ(utf8.out, label(std::string(mark) + "Björn") + "\n" + label("Anna") + "\n" +
                          label("Otto") + "\n");
  for (const bool big : {false, true}) {
    const Outcome outcome =
        batch({inputs.add((big ? "\xFE\xFF" : "\xFF\xFE") + utf16(names, big))});
    EXPECT_EQ(outcome.out, utf8.out) << big;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
  // From standard input too, a file at a time.
  ::setenv("IN", inputs.add("\xFF\xFE" + utf16("Anna\n", false)).c_str(), 1);
  // The shell takes the argument after the script as $0, here the program's path, so no quoting of
  // it is needed. The same file is read first from the pipe and then by its path.
  const Outcome piped =
      run({"/bin/sh", {"sh", "-c", R"(cat "$IN" | "$0" - "$IN")", QUORBEL_BATCH_BINARY}});
  // Both answers include the mark, so it is recognised at the start of each input and not just of
  // the first.
  EXPECT_EQ(piped.out,
            label(std::string(mark) + "Anna") + "\n" + label(std::string(mark) + "Anna") + "\n");
  EXPECT_EQ(piped.status, 0);
}

// A file that breaks off, and a good one named after it on the same command line, which must still
// be answered in full.
struct Fault {
  std::vector<std::string> options;
  std::string input;
  std::string out;              // for the bad file alone
  std::string err;              // "@" stands for its path
  // The default suits encodings that write ASCII as single bytes. UTF-16 cases and those with a
  // column need their own.
  std::string good = "Otto\n";  // a good file in the same encoding, read after it
  std::string goodOut = "m\n";
};

TEST(Encodings, StopsAFileAtItsFirstInvalidSequence) {
  // The UTF-16 faults are surrogates without their partner: 00 DC in little-endian is the unit
  // DC00, a second half with no first, and D8 3D in big-endian is a first half followed by the
  // letter A. The last two end too early, one after a single byte of a unit and one after a first
  // half. Literals with zero bytes need the s suffix to keep their full length.
  const std::vector<Fault> faults = {
      {{"-e", "WINDOWS-1252"},
       "Anna\nOtto\nBj\x81rn\nKirsten\n",
       "w\nm\n",
       "@:3: not valid in the encoding 'WINDOWS-1252': byte 0x81"},
      {{"-e", "WINDOWS-1252", "-c", "name"},
       "name\nAnna\nBj\x81rn,x\nKirsten\n",
       "name,gender\nAnna,w\n",
       "@:3: not valid in the encoding 'WINDOWS-1252': byte 0x81",
       "name\nOtto\n",
       "name,gender\nOtto,m\n"},
      {{"-e", "UTF-16LE"},
       utf16("Anna\nO", false) + "\x00\xDC"s + utf16("tto\n", false),
       "w\n",
       "@:2: not valid in the encoding 'UTF-16LE': bytes 0x00 0xDC",
       utf16("Otto\n", false)},
      {{"-c", "1"},
       "\xFE\xFF" + utf16("n\nAnna\n\"O", true) + "\xD8\x3D\x00\x41"s,
       "\xEF\xBB\xBFn,gender\nAnna,w\n",
       "@:3: not valid in the encoding 'UTF-16BE' (from its byte order mark): bytes 0xD8 0x3D",
       "1\nOtto\n",
       "1,gender\nOtto,m\n"},
      {{"-e", "UTF-16BE"},
       utf16("Anna\nO", true) + "\x00"s,
       "w\n",
       "@:2: the file ends inside a character of the encoding 'UTF-16BE'",
       utf16("Otto\n", true)},
      {{"-e", "UTF-16LE", "-c", "1"},
       utf16("n\nAnna\nOtto", false) + "\x3D\xD8"s,
       "n,gender\nAnna,w\n",
       "@:3: the file ends inside a character of the encoding 'UTF-16LE'",
       utf16("1\nOtto\n", false),
       "1,gender\nOtto,m\n"},
  };
  Inputs inputs;
  for (const Fault& fault : faults) {
    std::vector<std::string> arguments = fault.options;
    const std::string good = inputs.add(fault.good);
    const std::string bad = inputs.add(fault.input);
    // The bad file goes first, so that the good one's answers prove that reading went on.
    arguments.insert(arguments.end(), {bad, good});
    const Outcome outcome = batch(arguments);
    std::string err = "quorbel-batch: " + fault.err + "\n";
    // Each err must hold an "@", as replace() throws when find() returns npos.
    err.replace(err.find('@'), 1, bad);
    EXPECT_EQ(shown(outcome.out), shown(fault.out + fault.goodOut)) << fault.err;
    EXPECT_EQ(outcome.err, err);
    // One bad file is enough for status 1, although the other was answered.
    EXPECT_EQ(outcome.status, 1) << fault.err;
  }
}

// Names of the fixture written only with Latin-1's letters, enough of them for the threaded
// readers (512 KiB and more), and their answers.
struct LargeInput {
  std::vector<std::string> names;
  std::string lines;  // UTF-8
  // One line for each of names, in the same order; the tests below cut it at line feeds and rely
  // on that.
  std::string answers;
};

// Repeats fitting names until lines holds at least least bytes, counted in UTF-8; Latin-1 takes
// fewer and UTF-16 more. At least one fixture name must fit, since the number of those is the
// divisor below.
LargeInput largeInput(std::size_t least) {
  LargeInput large;
  std::vector<std::string> latin;
  for (const std::string& name : loadNames()) {
    const std::u32string points = codePoints(name);
    // Names with a line break, comma or quote are left out, so that each is exactly one line and
    // one unquoted CSV field. Points 80 to 9F are left out as well, because Windows-1252 gives
    // those bytes other characters than Latin-1 or none.
    bool fits = !name.empty() && name.find_first_of("\n\r,\"") == std::string::npos;
    for (const char32_t point : points)
      fits = fits && (point < 0x80 || (point >= 0xA0 && point < 0x100));
    // Well-formed too: the decoded points give the same bytes back.
    std::string again;
    for (const char32_t point : points) {
      if (point < 0x80) {
        again += static_cast<char>(point);
      } else if (point < 0x100) {
        // Two-byte UTF-8 for 80 to FF: ö is F6, so the top two bits give C3 and the low six B6.
        // Points from 100 on add nothing here, as such a name has already failed fits.
        again += static_cast<char>(0xC0 | (point >> 6U));
        again += static_cast<char>(0x80 | (point & 0x3FU));
      }
    }
    if (fits && again == name) latin.push_back(name);
  }
  for (std::size_t index = 0; large.lines.size() < least; ++index) {
    // The stride takes the names out of the fixture's order but the same way in every run. As 7919
    // is prime, each name comes up once before any repeats, unless their number is a multiple of
    // it.
    const std::string& name = latin[(index * 7919) % latin.size()];
    large.names.push_back(name);
    large.lines += name + "\n";
    large.answers += label(name) + "\n";
  }
  return large;
}

// Whole outputs are compared, so a character split between two parts, or parts written out of
// order, would show. EXPECT_TRUE keeps megabytes out of the failure message.
TEST(Encodings, ConvertsLargeFilesOnThreadsAsWhole) {
  const LargeInput large = largeInput(std::size_t{3} << 20);
  // The names need no quoting, as largeInput() picked only those without commas, quotes or line
  // breaks.
  std::string csv = "name\n";
  std::string csvOut = "name,gender\n";
  for (const std::string& name : large.names) {
    csv += name + "\n";
    csvOut += name + "," + label(name) + "\n";
  }
  Inputs inputs;
  const std::vector<std::pair<std::vector<std::string>, std::string>> files = {
      {{"-e", "ISO-8859-1"}, latin1(large.lines)},
      {{"-e", "UTF-16LE"}, utf16(large.lines, false)},
      {{}, "\xFE\xFF" + utf16(large.lines, true)},
  };
  for (const auto& [options, input] : files) {
    std::vector<std::string> arguments = options;
    arguments.push_back(inputs.add(input));
    const Outcome outcome = batch(arguments);
    const bool marked = input.starts_with("\xFE\xFF");
    // The mark belongs to the first name, which may change its answer, so that one is worked out
    // anew and the others are taken from after the first line feed.
    EXPECT_TRUE(outcome.out == (marked ? label(std::string(mark) + large.names[0]) + "\n" +
                                             large.answers.substr(large.answers.find('\n') + 1)
                                       : large.answers))
        << shown(options);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
  // Neither file has a mark, so csvOut begins directly with the header. In both, the name column
  // is found only if the header is converted first.
  for (const std::string encoding : {"CP1252", "UTF-16BE"}) {
    const std::string input = encoding == "CP1252" ? latin1(csv) : utf16(csv, true);
    const Outcome outcome = batch({"-e", encoding, "-c", "name", inputs.add(input)});
    EXPECT_TRUE(outcome.out == csvOut) << encoding;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

// The answers must stop at the line of the first fault even when later parts of the file could
// have been converted already, and the line number must count across the parts.
TEST(Encodings, StopsALargeFileAtItsFirstInvalidSequenceToo) {
  const LargeInput large = largeInput(std::size_t{2} << 20);
  // The fault about two thirds in, in the middle of a line.
  const std::size_t cut = large.lines.find('\n', large.lines.size() * 2 / 3) + 1;
  const std::size_t lineFeeds = static_cast<std::size_t>(std::count(
      large.lines.begin(), large.lines.begin() + static_cast<std::ptrdiff_t>(cut), '\n'));
  // Copies that many answers, line by line, since answers differ in length and cut is an offset
  // into the names, not into them.
  std::string before;
  for (std::size_t at = 0, line = 0; line < lineFeeds; ++line) {
    const std::size_t end = large.answers.find('\n', at);
    before += large.answers.substr(at, end + 1 - at);
    at = end + 1;
  }
  // Begins a new line with "Ann", which the fault follows directly. These letters are converted
  // but must bring no answer. Being three ASCII bytes, they can be split off again with substr(3).
  const std::string rest = "Ann" + large.lines.substr(cut);
  const std::string where = ":" + std::to_string(lineFeeds + 1) + ": ";
  Inputs inputs;
  struct Large {
    std::vector<std::string> options;
    std::string input;
    std::string message;
  };
  // Byte 0x90 has no character in Windows-1252, and 00 DE is the little-endian unit DE00, a second
  // surrogate without a first.
  const std::vector<Large> files = {
      {{"-e", "CP1252"},
       latin1(large.lines.substr(0, cut)) + latin1(rest.substr(0, 3)) + "\x90" +
           latin1(rest.substr(3)),
       "not valid in the encoding 'CP1252': byte 0x90"},
      {{},
       "\xFF\xFE" + utf16(large.lines.substr(0, cut), false) + utf16("Ann", false) + "\x00\xDE"s +
           utf16(rest.substr(3), false),
       "not valid in the encoding 'UTF-16LE' (from its byte order mark): bytes 0x00 0xDE"},
  };
  for (const Large& file : files) {
    std::vector<std::string> arguments = file.options;
    const std::string path = inputs.add(file.input);
    arguments.push_back(path);
    const Outcome outcome = batch(arguments);
    // As with the large good files, the mark changes what the first name is, so its answer is
    // replaced.
    const std::string expected = file.input.starts_with("\xFF\xFE")
                                     ? label(std::string(mark) + large.names[0]) + "\n" +
                                           before.substr(before.find('\n') + 1)
                                     : before;
    EXPECT_TRUE(outcome.out == expected)
        << file.message << " " << outcome.out.size() << " " << expected.size();
    EXPECT_EQ(outcome.err, std::string("quorbel-batch: ")
                               .append(path)
                               .append(where)
                               .append(file.message)
                               .append("\n"));
    EXPECT_EQ(outcome.status, 1);
  }
}

// Ill-formed UTF-8 is only noted: all lines are still answered from their bytes as they stand, and
// the status stays 0. That differs from an encoding that must be converted, where the file ends at
// the fault.
TEST(Encodings, SaysOncePerFileWhereItIsNotWellFormedUtf8) {
  Inputs inputs;
  // Windows-1252 read as UTF-8: the first such line is named, the answers are as ever.
  const std::string first = inputs.add("Anna\nBj\xF6rn\nS\xF6ren\n");
  const std::string second = inputs.add("name,city\nOtto,K\xF6ln\nAnna,Bern\n");
  const std::string fine = inputs.add("Anna\n");
  const Outcome lines = batch({first, fine, first});
  EXPECT_EQ(lines.out, "w\n" + label("Bj\xF6rn") + "\n" + label("S\xF6ren") + "\nw\nw\n" +
                           label("Bj\xF6rn") + "\n" + label("S\xF6ren") + "\n");
  const std::string note = "quorbel-batch: " + first + ":2" + std::string(notUtf8);
  EXPECT_EQ(lines.err, note + note);
  EXPECT_EQ(lines.status, 0);

  // In CSV, any field of a record counts.
  const Outcome csv = batch({"-c", "name", second});
  // The fault is in the city, which is not scored, and K\xF6ln is copied with its byte unchanged.
  EXPECT_EQ(csv.out, "name,city,gender\nOtto,K\xF6ln,m\nAnna,Bern,w\n");
  EXPECT_EQ(csv.err, "quorbel-batch: " + second + ":2" + std::string(notUtf8));
  EXPECT_EQ(csv.status, 0);

  // Named UTF-8 takes no byte order mark for UTF-16.
  const std::string marked = inputs.add("\xFF\xFE" + utf16("Anna\n", false));
  const Outcome named = batch({"-e", "UTF-8", marked});
  EXPECT_EQ(named.err, "quorbel-batch: " + marked + ":1" + std::string(notUtf8));
  EXPECT_EQ(named.status, 0);

  // A large file, read on threads, the same.
  std::string large;
  while (large.size() < (std::size_t{1} << 20)) large += "Anna\nOtto\n";
  // C3 begins a two-byte sequence, but a line feed follows. Being in the last line, the fault gets
  // the right number only if the line feeds of everything before it are counted.
  large += "K\xC3\n";
  const std::string big = inputs.add(large);
  const Outcome threaded = batch({big});
  // The text ends in a line feed, so their count is the number of the last line.
  EXPECT_EQ(threaded.err, "quorbel-batch: " + big + ":" +
                              std::to_string(std::count(large.begin(), large.end(), '\n')) +
                              std::string(notUtf8));
  EXPECT_EQ(threaded.status, 0);
}

}  // namespace

// SPDX-License-Identifier: MIT
// End to end: -e auto, from regular files, on threads and from pipes. A byte order mark decides,
// else the whole file: UTF-8 when all of it is well-formed, Windows-1252 when it is not, said
// in a note; a pipe's answers come only once its encoding is known, never from a guess dropped.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

using namespace std::string_literals;

// Windows-1252 bytes as UTF-8, written out here for the bytes the fixtures hold: ASCII,
// A0..FF (Latin-1's) and 9F (Ÿ, which UTF-8's ß ends in).
std::string fromWindows1252(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      text += byte;
    } else if (value == 0x9F) {
      text += "Ÿ";
    } else {
      EXPECT_GE(value, 0xA0) << "a fixture byte without its character here";
      text += static_cast<char>(0xC0U | value >> 6U);
      text += static_cast<char>(0x80U | (value & 0x3FU));
    }
  }
  return text;
}

// A semicolon CSV's answers, each record's first field the name.
std::string csvAnswers(std::string_view utf8) {
  std::string out;
  bool header = true;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t end = utf8.find('\n', at);
    const std::string_view record = utf8.substr(at, end - at);
    out.append(record).append(";").append(header ? "gender"
                                                 : label(record.substr(0, record.find(';'))));
    out += "\n";
    header = false;
    at = end + 1;
  }
  return out;
}

const std::string german = "Vorname;Ort\nBjörn;Köln\nSören;Gießen\nJürgen;Zürich\nAnna;Graz\n";
const std::string noteAt = ": not well-formed UTF-8, so the file is read as Windows-1252";

TEST(Detection, ReadsByMarkElseByWholeFile) {
  const std::vector<std::string> csv = {"-e", "auto", "-c", "Vorname", "-d", ";"};
  const std::string answered = csvAnswers(german);
  // UTF-8 throughout but for one byte near the end: every byte is read as Windows-1252.
  const std::string lateFault = german +
                                "Zoë;Wien\nOtto;Gr\xFC"
                                "nau\n";
  const std::vector<RunCase> cases = {
      {german, csv, answered},
      {latin1(german), csv, answered, "@:2" + noteAt},
      {lateFault, csv, csvAnswers(fromWindows1252(lateFault)), "@:7" + noteAt},
      // A mark decides, whatever follows it.
      {std::string(mark) + german, csv, std::string(mark) + answered},
      {std::string(mark) + latin1(german), csv, std::string(mark) + csvAnswers(latin1(german)),
       "@:2" + std::string(notUtf8).substr(0, notUtf8.size() - 1)},
      {"\xFF\xFE" + utf16(german, false), csv, std::string(mark) + answered},
      {"\xFE\xFF" + utf16(german, true), csv, std::string(mark) + answered},
      // Windows-1252 has no character for 81: the file stops there, as with -e WINDOWS-1252.
      {latin1(german) + "Bj\x81rn;Bern\n", csv, answered,
       "@:2" + noteAt + "\n@:6: not valid in the encoding 'Windows-1252': byte 0x81", 1},
      // Empty files and marks alone.
      {"", {"-e", "auto"}, ""},
      {"", csv, "", "@: no header, so no column 'Vorname'", 1},
      {std::string(mark), csv, "", "@: no header, so no column 'Vorname'", 1},
      {"\xFF\xFE", csv, "", "@: no header, so no column 'Vorname'", 1},
      {"\xFF\xFE",
       {"-e", "auto"},
       label(std::string(mark)) + "\n"},  // the mark, a name of its own, as in UTF-16 ever
      {"\xEF\xBB", {"-e", "AUTO"}, label("ï»") + "\n", "@:1" + noteAt},
      // Lines, and the same bytes as -e WINDOWS-1252 reads them.
      {"Anna\nBj\xF6rn\nS\xF6ren\n",
       {"-e", "Auto"},
       "w\n" + label("Björn") + "\n" + label("Sören") + "\n",
       "@:2" + noteAt},
  };
  expectRuns(cases);
  Inputs inputs;
  const std::string path = inputs.add(latin1(german));
  EXPECT_EQ(batch({"-e", "auto", "-c", "Vorname", "-d", ";", path}).out,
            batch({"-e", "WINDOWS-1252", "-c", "Vorname", "-d", ";", path}).out);
}

// The input through a pipe: `options` then "-", with TMPDIR as given.
Outcome piped(const std::string& input, const std::vector<std::string>& options,
              const char* temporary = nullptr) {
  Inputs inputs;
  ::setenv("IN", inputs.add(input).c_str(), 1);
  std::string script = R"(cat "$IN" | )";
  if (temporary != nullptr) script += "TMPDIR=" + std::string(temporary) + " ";
  script += R"(exec "$0")";
  for (std::size_t index = 0; index < options.size(); ++index)
    script += " \"$" + std::to_string(index + 1) + "\"";
  std::vector<std::string> argv = {"sh", "-c", script, QUORBEL_BATCH_BINARY};
  argv.insert(argv.end(), options.begin(), options.end());
  return run({"/bin/sh", argv});
}

TEST(Detection, PipesAreReadOnceTheirEncodingIsKnown) {
  const std::vector<std::string> csv = {"-e", "auto", "-c", "Vorname", "-d", ";", "-"};
  const std::string lateFault = german +
                                "Otto;Gr\xFC"
                                "nau\n";
  struct Piped {
    std::string input;
    std::string out;
    std::string err;
  };
  const std::vector<Piped> cases = {
      {german, csvAnswers(german), ""},
      {latin1(german), csvAnswers(german), "standard input:2" + noteAt},
      {lateFault, csvAnswers(fromWindows1252(lateFault)), "standard input:6" + noteAt},
      {"\xFE\xFF" + utf16(german, true), std::string(mark) + csvAnswers(german), ""},
      {"", "", "standard input: no header, so no column 'Vorname'"},
  };
  for (const Piped& one : cases) {
    const Outcome outcome = piped(one.input, csv);
    EXPECT_EQ(shown(outcome.out), shown(one.out)) << shown(one.input);
    EXPECT_EQ(outcome.err, one.err.empty() ? "" : "quorbel-batch: " + one.err + "\n");
  }

  // More than is kept in memory goes to a temporary file; the byte that decides at the very end.
  std::string names;
  std::string utf8Answers;
  while (names.size() < (std::size_t{5} << 20)) {
    names += "Anna\nBjörn\n";
    utf8Answers += "w\n" + label("Björn") + "\n";
  }
  const Outcome wellFormed = piped(names, {"-e", "auto"});
  EXPECT_TRUE(wellFormed.out == utf8Answers);
  EXPECT_EQ(wellFormed.err, "");
  const std::string late = names + "J\xFCrgen\n";
  std::string asRead;
  for (std::size_t at = 0; at < names.size(); at += 12) asRead += "w\n" + label("BjÃ¶rn") + "\n";
  asRead += label("Jürgen") + "\n";
  const Outcome outcome = piped(late, {"-e", "auto"});
  EXPECT_TRUE(outcome.out == asRead) << outcome.out.size() << " " << asRead.size();
  const std::string lines = std::to_string(std::count(late.begin(), late.end(), '\n'));
  EXPECT_EQ(outcome.err, "quorbel-batch: standard input:" + lines + noteAt + "\n");
  EXPECT_EQ(outcome.status, 0);
  // Without a place to keep it, nothing is answered.
  const Outcome nowhere = piped(names, {"-e", "auto"}, "/nonexistent/folder");
  EXPECT_EQ(nowhere.out, "");
  EXPECT_EQ(nowhere.err,
            "quorbel-batch: standard input: cannot keep a copy to detect its encoding: "
            "No such file or directory\n");
  EXPECT_EQ(nowhere.status, 1);
}

TEST(Detection, LargeFilesOnThreadsToo) {
  std::string names;
  std::string answers;
  while (names.size() < (std::size_t{3} << 20)) {
    names += "Anna\nSören\n";
    answers += "w\n" + label("Sören") + "\n";
  }
  Inputs inputs;
  const Outcome utf8 = batch({"-e", "auto", inputs.add(names)});
  EXPECT_TRUE(utf8.out == answers);
  EXPECT_EQ(utf8.err, "");
  const std::string path = inputs.add(latin1(names));
  const Outcome windows = batch({"-e", "auto", path});
  EXPECT_TRUE(windows.out == answers);
  EXPECT_EQ(windows.err, "quorbel-batch: " + path + ":2" + noteAt + "\n");
  EXPECT_EQ(windows.status, 0);
  const Outcome csv = batch({"-e", "auto", "-c", "1", inputs.add("name\n" + latin1(names))});
  EXPECT_TRUE(csv.out.starts_with("name,gender\nAnna,w\nSören," + label("Sören") + "\n"));
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'),
            std::count(names.begin(), names.end(), '\n') + 1);
}

}  // namespace

// SPDX-License-Identifier: MIT
// End to end: line mode, one answer a line, from files and standard input.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

TEST(Lines, AnswersEveryLineInOrder) {
  using namespace std::string_literals;
  expectAnswers({
      {"Kirsten\nOtto\nAnna\nAlex\n", {}, "w\nm\nw\nn\n"},
      {"Kirsten\r\nOtto\r\n", {}, "w\nm\n"},       // CRLF
      {"Kirsten\nOtto\r\nAnna", {}, "w\nm\nw\n"},  // mixed, and no LF at the end
      {"Anna\r\r\n", {}, "n\n"},                   // only one CR is a line end's
      {"Otto\rAnna\n", {}, "w\n"},                 // a CR elsewhere is part of the name
      {"\n\nAnna\n\n\r\n", {}, "\n\nw\n\n\n"},     // empty lines stay empty
      {"", {}, ""},
      {"\n", {"-s"}, "\n"},
      {"Kirsten\x80\nS\xc3ren\n\xff\xfeOtto\n", {}, "n\nw\nm\n", 1},  // ill-formed bytes
      {"Kirsten\xe2\x82\nOtto\xf4\x90\x80\x80\n\xc3\n", {}, "n\nn\nn\n", 1},
      {"Otto\nKirsten\xe2\x82\n", {}, "m\nn\n", 2},
      {"\0Kirsten\nKirsten\0\nAn\0na\n"s, {}, "w\nn\nw\n"},  // NUL bytes are characters too
      {"\xEF\xBB\xBFOtto\nAnna\n", {}, "m\nw\n"},            // a byte order mark is not removed
      {"Otto\nAnna\nAlex\n", {"-g", "male,female,device"}, "male\nfemale\ndevice\n"},
      {"Otto\nAnna\nAlex\n", {"-g", "Mann,Frau"}, "Mann\nFrau\nn\n"},
      {"Otto\nAnna\nAlex\n", {"-g", "a,b,c,d"}, "a\nb\nc\n"},
      {"Otto\nAnna\nAlex\n", {"-g", ",,"}, "\n\n\n"},  // empty labels
      {"Otto\nAnna\nAlex\n", {"-g", ""}, "\nw\nn\n"},
      {"Otto\nAnna\n", {"-g", "x", "-g", ",y"}, "\ny\n"},  // the last -g counts, from m,w,n
      {"Kirsten\n\nAlex\nOtto", {"-s"}, "w\t6\t2\n\nn\t0\t0\nm\t0\t1\n"},
      {"Kirsten\nAlex\n", {"--scores", "--labels=F,M,?"}, "M\t6\t2\n?\t0\t0\n"},
      {"Sören\nBjörn\n", {"-g", "männlich,weiblich,sächlich"}, "männlich\nmännlich\n"},
  });
}

TEST(Lines, ReadsFilesInOrderAndEachLastLineAlone) {
  Inputs inputs;
  const std::string first = inputs.add("Anna\nOt");  // no LF: "Ot" is a line of its own
  const std::string second = inputs.add("to\nKirsten\n");
  const Outcome outcome = batch({first, second, "-s", first});
  EXPECT_EQ(outcome.out, "w\t1\t0\nm\t0\t1\nm\t0\t1\nw\t6\t2\nw\t1\t0\nm\t0\t1\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);

  const Outcome dashes = batch({"--", "-s"});  // after "--", "-s" is a file
  EXPECT_EQ(dashes.out, "");
  EXPECT_EQ(dashes.err, "quorbel-batch: -s: No such file or directory\n");
  EXPECT_EQ(dashes.status, 1);
}

TEST(Lines, ReadsStandardInput) {
  Inputs inputs;
  const std::string file = inputs.add("Otto\n");
  const std::string names = inputs.add("Anna\nKirsten");
  for (const auto& [arguments, out] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "w\nw\n"},
           {{"-"}, "w\nw\n"},
           {{file, "-", file}, "m\nw\nw\nm\n"},
           {{"-c", "1"}, "Anna,gender\nKirsten,w"},
       }) {
    // The shell gives the program a file on standard input, as a user's redirection would.
    std::vector<std::string> argv = {"sh", "-c", R"(exec "$0" "$@" <"$IN")", QUORBEL_BATCH_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ::setenv("IN", names.c_str(), 1);
    const Outcome outcome = run({"/bin/sh", argv});
    EXPECT_EQ(outcome.out, out) << shown(arguments);
    EXPECT_EQ(outcome.err, "") << shown(arguments);
    EXPECT_EQ(outcome.status, 0) << shown(arguments);
  }
}

}  // namespace

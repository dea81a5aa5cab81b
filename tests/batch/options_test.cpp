// SPDX-License-Identifier: MIT
// End to end: the command line: usage errors before anything is read, --help and --version.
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

TEST(Options, RejectsUnusableCommandLinesBeforeReadingAnything) {
  Inputs inputs;
  const std::string missing = inputs.folder() + "/missing";  // would be reported if read
  // Each row must fail by its options alone. Those that end in -g, --labels, -c or -d test an
  // absent argument, so they rely on nothing following them on the command line.
  const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"--scores=yes"}, "option '--scores' doesn't allow an argument"},
      {{"-g"}, "option requires an argument -- 'g'"},
      {{"--labels"}, "option '--labels' requires an argument"},
      {{"-c"}, "option requires an argument -- 'c'"},
      {{"-d"}, "option requires an argument -- 'd'"},
      {{"-d", ";"}, "option -d (--delimiter) needs -c (--csv)"},
      {{"-c", "name", "-d", ";;"}, "the delimiter must be one byte, \\t or tab, not ';;'"},
      {{"-c", "name", "-d", ""}, "the delimiter must be one byte, \\t or tab, not ''"},
      {{"-c", "name", "-d", "\""}, "the delimiter cannot be a quote, CR or LF"},
      {{"-c", "name", "-d", "\n"}, "the delimiter cannot be a quote, CR or LF"},
  };
  for (const auto& [options, message] : errors) {
    // The file goes first, because after a row such as "-c" it would be taken as that option's
    // argument. Standing first, it also shows that the options behind a file are checked before
    // the file is opened.
    std::vector<std::string> arguments = {missing};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = batch(arguments);
    EXPECT_EQ(outcome.out, "") << shown(options);
    const std::string err = std::string("quorbel-batch: ").append(message).append("\n") + hint;
    // The whole error output is compared, so an added "No such file or directory" for the missing
    // file would fail here.
    EXPECT_EQ(outcome.err, err) << shown(options);
    // Status 2 marks a wrong command line, as against 1 for input or output that fails.
    EXPECT_EQ(outcome.status, 2) << shown(options);
  }
}

TEST(Options, HelpAndVersion) {
  for (const std::string option : {"-h", "--help"}) {
    // Both -x and the missing file would be errors by themselves, so status 0 shows that help ends
    // the run at once.
    const Outcome outcome = batch({option, "-x", "missing"});  // nothing after it matters
    // Compares the first line with its line feed. Without any line feed, npos + 1 wraps to 0, the
    // substring is empty and the check fails.
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
              "Usage: quorbel-batch [-e NAME] [--bom] [-fw] [-g LIST] [-s] [FILE]...\n");
    // The leading spaces tie the match to the list of options; the usage line names --bom as well,
    // but in brackets.
    EXPECT_NE(outcome.out.find("  -e, --encoding=NAME "), std::string::npos);
    EXPECT_NE(outcome.out.find("      --bom "), std::string::npos);
    // The macro must be a string literal, as it is joined to the line feed at compile time. The
    // address therefore has to end its line in the help.
    EXPECT_NE(outcome.out.find(QUORBEL_HOMEPAGE "\n"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
  for (const std::string option : {"-V", "--version"}) {
    const Outcome outcome = batch({option});
    EXPECT_EQ(outcome.out, "quorbel-batch 0.1.0\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

TEST(Options, RejectsUnusableShapesBeforeReadingAnything) {
  Inputs inputs;
  // Unlike a missing file, this one could be read and answered, so the empty output below shows
  // that it was not processed.
  const std::string file = inputs.add("name\nAnna\n");
  // The word tab counts only in lower case, and the raw string \\t is three bytes, two backslashes
  // and a t. The names for --output-header are counted against -s: "a,b" is two, so it fails where
  // one is needed and where three are.
  for (const auto& [arguments, message] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-c", "name", "-d", "TAB"}, "the delimiter must be one byte, \\t or tab, not 'TAB'"},
           {{"-c", "name", "-d", R"(\\t)"},
            R"(the delimiter must be one byte, \t or tab, not '\\t')"},
           {{"--no-header"}, "option --no-header needs -c (--csv)"},
           {{"--no-header", "-c", "name"},
            "with --no-header, the column must be a field number counted from 1, not 'name'"},
           {{"--no-header", "-c", "0"},
            "with --no-header, the column must be a field number counted from 1, not '0'"},
           {{"--no-header", "-c", ""},
            "with --no-header, the column must be a field number counted from 1, not ''"},
           {{"--output-header=g"}, "option --output-header needs -c (--csv)"},
           {{"-c", "name", "--output-header=a,b"},
            "option --output-header needs one name without -s (--scores), not 'a,b'"},
           {{"-c", "name", "-s", "--output-header=a,b"},
            "option --output-header needs three names with -s (--scores), not 'a,b'"},
           {{"-c", "name", "-s", "--output-header=a,b,c,d"},
            "option --output-header needs three names with -s (--scores), not 'a,b,c,d'"},
           {{"--no-header=x", "-c", "1"}, "option '--no-header' doesn't allow an argument"},
           {{"--fold=x"}, "option '--fold' doesn't allow an argument"},
       }) {
    std::vector<std::string> argv = arguments;
    // The file comes last here, so no row may end in an option that still waits for its argument:
    // it would swallow the file name.
    argv.push_back(file);
    const Outcome outcome = batch(argv);
    EXPECT_EQ(outcome.out, "") << shown(arguments);
    EXPECT_EQ(outcome.err, std::string("quorbel-batch: ").append(message).append("\n").append(hint))
        << shown(arguments);
    EXPECT_EQ(outcome.status, 2) << shown(arguments);
  }
}

TEST(Options, RejectsAnEncodingThatIconvDoesNotKnow) {
  Inputs inputs;
  const std::string missing = inputs.folder() + "/missing";  // would be reported if read
  // The name is checked with the other options, so a wrong one is a usage error with the hint and
  // status 2. The third row shows that control bytes in it are quoted as in other messages.
  for (const auto& [options, message] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"-e", "NO-SUCH-ENCODING"}, "unknown encoding 'NO-SUCH-ENCODING'"},
           {{"--encoding="}, "unknown encoding ''"},
           {{"-c", "1", "-e", "\x1b[2J"}, "unknown encoding ''$'\\033''[2J'"},
           {{"-e"}, "option requires an argument -- 'e'"},
       }) {
    // The missing file stands first again, so that the last row's -e has nothing behind it to take
    // as a name.
    std::vector<std::string> arguments = {missing};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = batch(arguments);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, std::string("quorbel-batch: ").append(message).append("\n").append(hint))
        << message;
    EXPECT_EQ(outcome.status, 2);
  }
}

}  // namespace

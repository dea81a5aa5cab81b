// SPDX-License-Identifier: MIT
// End to end: files in order, a file that fails among others, the output file refused as
// input, and output that cannot be written.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

// One bad input among good ones: the good ones are answered, the bad one is named.
struct Failure {
  // The bad file's content. The first row leaves it empty because that file is never created.
  std::string input;
  // Passed to both runs of a row, the good file alone and the good file on either side of the bad
  // one, so the good file has to suit them too.
  std::vector<std::string> options;
  std::string out;  // for the bad file alone
  std::string err;  // "@" stands for the bad file's path
};

// A pipe gives the header in pieces; nothing of it may reach the output before its column is
// found, or the failure would leave a part of it behind. (On a machine too slow for the pauses
// to split the reads, this passes without showing anything.)
TEST(Files, WritesNothingOfAPipedFileWhoseHeaderFails) {
  // Each row holds the shell commands that feed the pipe and the message expected after "standard
  // input: ". The first row ends the header with no column x in it, the second ends the input
  // straight after the "sep=" line.
  for (const auto& [input, err] : std::vector<std::pair<std::string, std::string>>{
           {R"(printf 'sep=;\n'; sleep 0.2; printf 'a;b'; sleep 0.2; printf '\n')",
            "no column 'x' in the header (2 fields: 'a', 'b')"},
           {R"(printf 'sep=;\n'; sleep 0.2)", "no header, so no column 'x'"},
       }) {
    // The word after the script becomes $0 in the shell, so the program's path needs no quoting
    // inside the script. A pipeline's status is that of its last command, so the status checked
    // below is the program's own.
    const Outcome outcome = run(
        {"/bin/sh", {"sh", "-c", "{ " + input + R"(; } | exec "$0" -c x)", QUORBEL_BATCH_BINARY}});
    EXPECT_EQ(outcome.out, "") << input;
    EXPECT_EQ(outcome.err, "quorbel-batch: standard input: " + err + "\n") << input;
    EXPECT_EQ(outcome.status, 1) << input;
  }
  // The counterpart that succeeds: the header's line end arrives only after a pause, and the
  // "sep=" line held back until then must still come out first. Its semicolon then also separates
  // the appended column.
  const Outcome found = run({"/bin/sh",
                             {"sh", "-c",
                              R"({ printf 'sep=;\nname'; sleep 0.2; printf '\nAnna\n'; } | )"
                              R"(exec "$0" -c name)",
                              QUORBEL_BATCH_BINARY}});
  EXPECT_EQ(found.out, "sep=;\nname;gender\nAnna;w\n");
  EXPECT_EQ(found.status, 0);
}

TEST(Files, NamesTheFileAndGoesOnWithTheNext) {
  Inputs inputs;
  // Three columns let this one file serve every row: "-c name" finds the header name, and "-c 3"
  // falls back to the third field.
  const std::string good = inputs.add("name,b,c\nAnna,Otto,Alex\n");
  // A missing file or an unfound column gives no output at all. A quote left open is found only
  // after answers have begun, so the rest is passed through without an answer, and the message
  // names the line where the quote opened: 3 for "Otto, after the header and Anna.
  const std::vector<Failure> failures = {
      {{}, {"-c", "name"}, "", "@: No such file or directory"},  // not created
      {"", {"-c", "name"}, "", "@: no header, so no column 'name'"},
      {"\xEF\xBB\xBF", {"-c", "name"}, "", "@: no header, so no column 'name'"},
      {"\xEF\xBB\xBFsep=;\r\n", {"-c", "name"}, "", "@: no header, so no column 'name'"},
      {"names,x\nAnna,1\n",
       {"-c", "name"},
       "",
       "@: no column 'name' in the header (2 fields: 'names', 'x')"},
      {"a,b\nAnna,1\n", {"-c", "3"}, "", "@: no column '3' in the header (2 fields: 'a', 'b')"},
      {"a\nAnna,1\n", {"-c", "3"}, "", "@: no column '3' in the header (1 field: 'a')"},
      {"name\nAnna\n\"Otto\nAlex\n",
       {"-c", "name"},
       "name,gender\nAnna,w\n\"Otto\nAlex\n",
       "@:3: a quoted field is still open at the end of the file"},
      {"\"name\nAnna\n",
       {"-c", "name"},
       "\"name\nAnna\n",
       "@:1: a quoted field is still open at the end of the file"},
  };
  for (std::size_t index = 0; index < failures.size(); ++index) {
    const Failure& failure = failures[index];
    // Only the first row names a path that does not exist; the others write their content to a new
    // file.
    const std::string bad = index == 0 ? inputs.folder() + "/missing" : inputs.add(failure.input);
    std::vector<std::string> arguments = failure.options;
    arguments.push_back(good);
    // This run must come before the insertion below, while the good file is still the only input.
    const std::string goodOut = batch(arguments).out;  // as when alone
    // The order is now options, good, bad, good, so the second good file shows that reading went
    // on after the failure.
    arguments.insert(arguments.end(), {bad, good});
    const Outcome outcome = batch(arguments);
    std::string err = "quorbel-batch: " + failure.err + "\n";
    // Replaces the first "@" only. Every row needs one, since replace throws when find returns
    // npos.
    err.replace(err.find('@'), 1, bad);
    const std::string out = std::string(goodOut).append(failure.out).append(goodOut);
    EXPECT_EQ(outcome.out, out) << shown(failure.input);
    EXPECT_EQ(outcome.err, err) << shown(failure.input);
    EXPECT_EQ(outcome.status, 1) << shown(failure.input);
  }

  // Without -c each line of the good file is one name, so "name,b,c" and "Anna,Otto,Alex" both
  // give n. Two readings make the four answers, with none from the directory between them.
  const Outcome folder = batch({good, inputs.folder(), good});  // a directory, in line mode
  EXPECT_EQ(folder.out, "n\nn\nn\nn\n");
  EXPECT_EQ(folder.err, "quorbel-batch: " + inputs.folder() + ": Is a directory\n");
  EXPECT_EQ(folder.status, 1);
}

TEST(Files, ReportsOutputThatCannotBeWritten) {
  Inputs inputs;
  const std::string names = inputs.add("Anna\nOtto\n");
  const std::string csv = inputs.add("name\nAnna\n");
  // The reasons are the system's texts for ENOSPC and EBADF.
  const std::vector<std::pair<Output, std::string>> outputs = {
      {Output::full, "No space left on device"}, {Output::closed, "Bad file descriptor"}};
  for (const auto& [output, reason] : outputs) {
    // Line mode, CSV, the help text and several files all have to report the failure. With three
    // files the message is still expected once, not once a file.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{names}, std::vector<std::string>{"-c", "name", csv},
          std::vector<std::string>{"--help"}, std::vector<std::string>{names, names, names}}) {
      const Outcome outcome = batch(arguments, output);
      EXPECT_EQ(outcome.err, "quorbel-batch: write error: " + reason + "\n") << shown(arguments);
      EXPECT_EQ(outcome.status, 1) << shown(arguments);
    }
  }
  // Nothing to write is no failure.
  EXPECT_EQ(batch({inputs.add("")}, Output::full).status, 0);
}

TEST(Files, EndsBySigpipeOnAClosedPipeUnlessItIsIgnored) {
  Inputs inputs;
  const std::string names = inputs.add("Anna\n");
  // The signal ends the program before it can report anything, hence the empty error output.
  const Outcome killed = batch({names}, Output::brokenPipe);
  EXPECT_EQ(killed.signal, SIGPIPE);
  EXPECT_EQ(killed.err, "");

  // With SIGPIPE ignored the write fails with EPIPE instead, which is reported like any other
  // write error.
  const Outcome ignored = batch({names}, Output::brokenPipe, true);
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.status, 1);
  EXPECT_EQ(ignored.err, "quorbel-batch: write error: Broken pipe\n");
}

TEST(Files, RefusesToReadTheFileItWritesTo) {
  Inputs inputs;
  // Ten bytes are added at a time until 1 MiB is reached, so this ends at 1,048,580 bytes. The
  // loop below takes this large file and one of 5 bytes.
  std::string large;
  while (large.size() < (std::size_t{1} << 20)) large += "Anna\nOtto\n";
  for (const std::string& content : {large, std::string("Anna\n")}) {
    const std::string output = inputs.add(content);
    const std::string other = inputs.add("Otto\n");
    ::setenv("OUT", output.c_str(), 1);
    // The output file stands between two readings of another file, so both of those must still be
    // answered.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{other, output, other}, {"-c", "1", other, output, other}}) {
      // ">>" keeps the file's content and puts the answers behind it; ">" would empty the file
      // before the program started.
      std::vector<std::string> argv = {"sh", "-c", R"(exec "$0" "$@" >>"$OUT")",
                                       QUORBEL_BATCH_BINARY};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      // Measured anew for each run, because the run before has lengthened the file. The small one
      // starts at 5 bytes, gains 4 in line mode and has 9 when the CSV run begins.
      const std::uintmax_t size = std::filesystem::file_size(output);
      const Outcome outcome = run({"/bin/sh", argv});
      EXPECT_EQ(outcome.err, "quorbel-batch: " + output + ": input file is output file\n");
      EXPECT_EQ(outcome.status, 1);
      std::ifstream file(output, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(file)), {});
      // With -c the only line, "Otto", is a header, so it gains the column name rather than an
      // answer.
      const std::string answers = arguments[0] == "-c" ? "Otto,gender\nOtto,gender\n" : "m\nm\n";
      EXPECT_EQ(written.size(), size + answers.size());
      EXPECT_EQ(written.substr(static_cast<std::size_t>(size)), answers);
    }
    // Standard input as well.
    const Outcome piped =
        run({"/bin/sh", {"sh", "-c", R"(exec "$0" <"$OUT" >>"$OUT")", QUORBEL_BATCH_BINARY}});
    // OUT still names this round's file, now opened for both reading and appending. The message
    // can name only standard input, as the program is given no path.
    EXPECT_EQ(piped.err, "quorbel-batch: standard input: input file is output file\n");
    EXPECT_EQ(piped.status, 1);
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// End to end: the built quorbel-batch over files of names and CSV, its exact output bytes,
// standard error and exit status; and its answers beside the library's and `quorbel -n`.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <csignal>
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
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "run_binary.hpp"

namespace {

// One input file, the options before it, and the whole output; with `illFormed`, the line
// that is reported as not well-formed UTF-8.
struct Case {
  // The bytes reach the file exactly as they stand here, so a case fixes its own line ends,
  // including a missing last one. An input with a NUL byte needs the s suffix on its literal,
  // because a plain literal would end at the NUL when it becomes a std::string.
  std::string input;
  std::vector<std::string> options;
  std::string out;
  // Lines count from 1, which leaves 0 free to mean that standard error must stay empty. One
  // number is enough because just the first bad line is reported: the case with \x80, \xc3 and
  // \xff on three lines expects 1.
  int illFormed = 0;
};

// Runs the program once per case and compares output, message and exit status. Both outputs pass
// through shown, so that a differing CR, NUL or stray byte can be seen in a failure. Ill-formed
// input must still end with status 0: the message is a warning, and the answers are written all
// the same.
void expectCases(const std::vector<Case>& cases) {
  Inputs inputs;
  for (const Case& one : cases) {
    std::vector<std::string> arguments = one.options;
    // Each case gets a new file in one folder that lives until the function returns. The path must
    // be pushed last, since the expected message takes it from arguments.back().
    arguments.push_back(inputs.add(one.input));
    const Outcome outcome = batch(arguments);
    const std::string what = shown(one.options) + " on " + shown(one.input);
    EXPECT_EQ(shown(outcome.out), shown(one.out)) << what;
    // notUtf8 starts with its own colon, so a path P with illFormed 2 gives "quorbel-batch: P:2:
    // not well-formed UTF-8" and the rest of that text.
    const std::string err = one.illFormed == 0
                                ? std::string()
                                : "quorbel-batch: " + arguments.back() + ":" +
                                      std::to_string(one.illFormed) + std::string(notUtf8);
    EXPECT_EQ(outcome.err, err) << what;
    EXPECT_EQ(outcome.status, 0) << what;
  }
}

// The label cases agree with setLabels. The list "" is one empty piece: it replaces the male label
// and ends the loop, so Otto's line is empty while Anna and Alex keep w and n. In a,b,c,d the
// fourth piece finds no label left.
TEST(BatchLines, AnswersEveryLineInOrder) {
  using namespace std::string_literals;
  // With -s a line holds the label, oestrogen and testosteron with tabs between them, so Kirsten
  // gives w, 6 and 2. An empty line gets neither label nor tabs, even then.
  expectCases({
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

// If the files were simply joined, "Ot" and "to" would become Otto and the output would have five
// lines instead of six. The -s stands behind two of the file names and must still apply to them.
TEST(BatchLines, ReadsFilesInOrderAndEachLastLineAlone) {
  Inputs inputs;
  const std::string first = inputs.add("Anna\nOt");  // no LF: "Ot" is a line of its own
  const std::string second = inputs.add("to\nKirsten\n");
  const Outcome outcome = batch({first, second, "-s", first});
  EXPECT_EQ(outcome.out, "w\t1\t0\nm\t0\t1\nm\t0\t1\nw\t6\t2\nw\t1\t0\nm\t0\t1\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);

  // Taken as an option, -s would leave no file name, and the program would read standard input
  // instead of failing.
  const Outcome dashes = batch({"--", "-s"});  // after "--", "-s" is a file
  EXPECT_EQ(dashes.out, "");
  EXPECT_EQ(dashes.err, "quorbel-batch: -s: No such file or directory\n");
  EXPECT_EQ(dashes.status, 1);
}

// Standard input is read when no file is named and wherever "-" stands among the files, so the
// third case expects its two names between two answers for Otto. Line mode ends the last answer
// with LF although the input has none there; CSV mode keeps the line end missing.
TEST(BatchLines, ReadsStandardInput) {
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
    // sh takes the word after the script as $0 and the rest as "$@", so exec starts the built
    // program with just this case's arguments. The path of the names travels in the variable IN,
    // which the child must inherit, and so needs no quoting inside the script.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ::setenv("IN", names.c_str(), 1);
    const Outcome outcome = run({"/bin/sh", argv});
    EXPECT_EQ(outcome.out, out) << shown(arguments);
    EXPECT_EQ(outcome.err, "") << shown(arguments);
    EXPECT_EQ(outcome.status, 0) << shown(arguments);
  }
}

// A record comes back with its quotes and line end untouched, and the new fields go in before that
// line end. Short records are first filled to the width of the header: under id,name the record
// "1" gains an empty name and then an empty answer, which gives "1,,".
TEST(BatchCsv, AppendsTheAnswerToEveryRecord) {
  using namespace std::string_literals;
  // Added fields are quoted when they hold the delimiter, a quote or a line break. With -d 2,
  // Kirsten's scores 6 and 2 follow the label w as 2, 6, 2, "2": the second score equals the
  // delimiter and is quoted, the first is not.
  expectCases({
      {"name,city\nAnna,Bern\nOtto,Wien\n",
       {"-c", "name"},
       "name,city,gender\nAnna,Bern,w\nOtto,Wien,m\n"},
      {"name,city\n\"Anna, Maria\",Bern\n",
       {"-c", "name"},
       "name,city,gender\n\"Anna, Maria\",Bern,w\n"},
      {"name\n\"Ot\"\"to\"\n\"\"\"Anna\"\"\"\n",
       {"-c", "name"},  // doubled quotes: Ot"to, "Anna"
       "name,gender\n\"Ot\"\"to\",m\n\"\"\"Anna\"\"\",n\n"},
      {"id,name\n1,\"Otto\nMaria\"\n2,\"Anna\r\nOtto\"\n",
       {"-c", "name"},  // line breaks inside
       "id,name,gender\n1,\"Otto\nMaria\",w\n2,\"Anna\r\nOtto\",m\n"},
      {"name\r\nAnna\r\nOtto\nAlex\r\n",
       {"-c", "name"},
       "name,gender\r\nAnna,w\r\nOtto,m\nAlex,n\r\n"},
      {"name\r\n\"Anna\"\r\n", {"--csv=name"}, "name,gender\r\n\"Anna\",w\r\n"},
      {"Nr;Vorname;Ort\n1;Anna;Bern\n2;\"Ot;to\";Wien\n",
       {"-c", "Vorname", "-d", ";"},
       "Nr;Vorname;Ort;gender\n1;Anna;Bern;w\n2;\"Ot;to\";Wien;m\n"},
      {"Nr\tVorname\n1\tAnna\n",
       {"-c", "Vorname", "--delimiter=\t"},
       "Nr\tVorname\tgender\n1\tAnna\tw\n"},
      {"Nr,Vorname\n1,Otto\n", {"-c", "2"}, "Nr,Vorname,gender\n1,Otto,m\n"},      // by number
      {"2,Vorname\nAnna,Otto\n", {"-c", "2"}, "2,Vorname,gender\nAnna,Otto,w\n"},  // a header first
      {"\"first name\",\"x\"\"y\"\nAnna,Otto\n",
       {"-c", "x\"y"},
       "\"first name\",\"x\"\"y\",gender\nAnna,Otto,m\n"},
      {"\"first name\",x\nAnna,Otto\n",
       {"-c", "first name"},
       "\"first name\",x,gender\nAnna,Otto,w\n"},
      {"id,name\n1\n2,\n3,Otto\n\n",
       {"-c", "name"},
       "id,name,gender\n1,,\n2,,\n3,Otto,m\n,,\n"},           // short, empty: filled
      {"name\nAnna", {"-c", "name"}, "name,gender\nAnna,w"},  // no line end at the end
      {"name", {"-c", "name"}, "name,gender"},
      {"\xEF\xBB\xBFname\nOtto\n", {"-c", "name"}, "\xEF\xBB\xBFname,gender\nOtto,m\n"},
      {"\xEF\xBB\xBF\"name\"\nOtto\n", {"-c", "name"}, "\xEF\xBB\xBF\"name\",gender\nOtto,m\n"},
      {"\xEF\xBBname\nOtto\n", {"-c", "\xEF\xBBname"}, "\xEF\xBBname,gender\nOtto,m\n", 1},
      {"name\nAn\"na\n\"An\"na\nAn\rna\n",
       {"-c", "name"},  // quotes and CR as ordinary bytes
       "name,gender\nAn\"na,w\n\"An\"na,w\nAn\rna,w\n"},
      {"name\nOtto\0\n\0Anna\n"s, {"-c", "name"}, "name,gender\nOtto\0,n\n\0Anna,w\n"s},
      {"name\nKirsten\n\nAlex\n",
       {"-c", "name", "-s"},
       "name,gender,oestrogen,testosteron\nKirsten,w,6,2\n,,,\nAlex,n,0,0\n"},
      {"n;x\nOtto;1\nAnna;2\nAlex;3\n",
       {"-c", "n", "-d", ";", "-g", "\"m\",w;x,a\nb"},
       "n;x;gender\nOtto;1;\"\"\"m\"\"\"\nAnna;2;\"w;x\"\nAlex;3;\"a\nb\"\n"},
      {"n\nKirsten\n",
       {"-c", "n", "-s", "-d", "2"},
       "n2gender2oestrogen2testosteron\nKirsten2w262\"2\"\n"},
      {"n1x\nOtto1y\n",
       {"-c", "n", "-d", "1", "-s"},
       "n1x1gender1oestrogen1testosteron\nOtto1y1m101\"1\"\n"},
  });
}

// The column is looked up anew in each file: name is field 1 in the first and field 2 in the
// second. Keeping the first position would score the "2" instead of Otto. The second header is
// written too, with its own gender field.
TEST(BatchCsv, GivesEachFileItsOwnHeader) {
  Inputs inputs;
  const std::string first = inputs.add("name,x\nAnna,1\n");
  const std::string second = inputs.add("x,name\n2,Otto\n");
  const Outcome outcome = batch({"-c", "name", first, second});
  EXPECT_EQ(outcome.out, "name,x,gender\nAnna,1,w\nx,name,gender\n2,Otto,m\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

// One bad input among good ones: the good ones are answered, the bad one is named.
struct Failure {
  std::string input;
  // They are used for the good file as well, so they must also suit its header.
  std::vector<std::string> options;
  std::string out;  // for the bad file alone
  std::string err;  // "@" stands for the bad file's path
};

// A pipe gives the header in pieces; nothing of it may reach the output before its column is
// found, or the failure would leave a part of it behind. (On a machine too slow for the pauses
// to split the reads, this passes without showing anything.)
TEST(BatchFailures, WritesNothingOfAPipedFileWhoseHeaderFails) {
  // The line sep=; sets the delimiter without -d, which is why a;b counts as two fields in the
  // message. The pause after it lets the program read that line before it can know whether the
  // column exists.
  for (const auto& [input, err] : std::vector<std::pair<std::string, std::string>>{
           {R"(printf 'sep=;\n'; sleep 0.2; printf 'a;b'; sleep 0.2; printf '\n')",
            "no column 'x' in the header (2 fields: 'a', 'b')"},
           {R"(printf 'sep=;\n'; sleep 0.2)", "no header, so no column 'x'"},
       }) {
    // A pipeline's status is that of its last command, here the program itself through exec, so
    // outcome.status does not come from printf or sleep.
    const Outcome outcome = run(
        {"/bin/sh", {"sh", "-c", "{ " + input + R"(; } | exec "$0" -c x)", QUORBEL_BATCH_BINARY}});
    EXPECT_EQ(outcome.out, "") << input;
    EXPECT_EQ(outcome.err, "quorbel-batch: standard input: " + err + "\n") << input;
    EXPECT_EQ(outcome.status, 1) << input;
  }
  // The counterpart, with a column that is found: the sep= line must come out first and unchanged.
  // The pause falls between the header's text and its line end, so gender must not be added before
  // the header is complete.
  const Outcome found = run({"/bin/sh",
                             {"sh", "-c",
                              R"({ printf 'sep=;\nname'; sleep 0.2; printf '\nAnna\n'; } | )"
                              R"(exec "$0" -c name)",
                              QUORBEL_BATCH_BINARY}});
  EXPECT_EQ(found.out, "sep=;\nname;gender\nAnna;w\n");
  EXPECT_EQ(found.status, 0);
}

// Each bad file stands between two copies of a good one, which shows that a failure does not stop
// later files and that the status stays 1 although the last file succeeds. An open quoted field is
// reported at the line where it starts, 3 for the one before Otto, and its bytes are still copied,
// without an answer.
TEST(BatchFailures, NamesTheFileAndGoesOnWithTheNext) {
  Inputs inputs;
  // Three columns are needed because options that fail on a bad file must succeed here: -c name
  // finds Anna, -c 3 finds Alex.
  const std::string good = inputs.add("name,b,c\nAnna,Otto,Alex\n");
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
    // The missing file is recognised by its index alone, so that case must stay first in the list.
    const std::string bad = index == 0 ? inputs.folder() + "/missing" : inputs.add(failure.input);
    std::vector<std::string> arguments = failure.options;
    arguments.push_back(good);
    // The good file's share differs with the options, w for Anna under -c name but n for Alex
    // under -c 3, so a separate run supplies it.
    const std::string goodOut = batch(arguments).out;  // as when alone
    arguments.insert(arguments.end(), {bad, good});
    const Outcome outcome = batch(arguments);
    std::string err = "quorbel-batch: " + failure.err + "\n";
    // Each err text must contain an @: without one, find returns npos and replace throws
    // std::out_of_range.
    err.replace(err.find('@'), 1, bad);
    const std::string out = std::string(goodOut).append(failure.out).append(goodOut);
    EXPECT_EQ(outcome.out, out) << shown(failure.input);
    EXPECT_EQ(outcome.err, err) << shown(failure.input);
    EXPECT_EQ(outcome.status, 1) << shown(failure.input);
  }

  // Without -c the whole line is the name, commas included, so the good file's two lines give n
  // twice before the directory and twice after it.
  const Outcome folder = batch({good, inputs.folder(), good});  // a directory, in line mode
  EXPECT_EQ(folder.out, "n\nn\nn\nn\n");
  EXPECT_EQ(folder.err, "quorbel-batch: " + inputs.folder() + ": Is a directory\n");
  EXPECT_EQ(folder.status, 1);
}

// Status 2 and the hint mark a wrong command line; an input that fails ends with 1 and no hint.
TEST(BatchFailures, RejectsUnusableCommandLinesBeforeReadingAnything) {
  Inputs inputs;
  const std::string missing = inputs.folder() + "/missing";  // would be reported if read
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
    std::vector<std::string> arguments = {missing};
    // The options follow the file name, so the program must go through the whole command line
    // before it opens the first file.
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = batch(arguments);
    EXPECT_EQ(outcome.out, "") << shown(options);
    const std::string err = std::string("quorbel-batch: ").append(message).append("\n") + hint;
    EXPECT_EQ(outcome.err, err) << shown(options);
    EXPECT_EQ(outcome.status, 2) << shown(options);
  }
}

TEST(BatchOptions, HelpAndVersion) {
  for (const std::string option : {"-h", "--help"}) {
    const Outcome outcome = batch({option, "-x", "missing"});  // nothing after it matters
    // 62 is the length of the expected line including its line end, so the number and the text
    // must change together.
    EXPECT_EQ(outcome.out.substr(0, 62),
              "Usage: quorbel-batch [-e NAME] [-fw] [-g LIST] [-s] [FILE]...\n");
    EXPECT_NE(outcome.out.find("  -e, --encoding=NAME "), std::string::npos);
    // QUORBEL_HOMEPAGE must be a string literal, since it is joined to "\n" as an adjacent
    // literal. The line end in the search text requires the address to stand at the end of its
    // line.
    EXPECT_NE(outcome.out.find(QUORBEL_HOMEPAGE "\n"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
  for (const std::string option : {"-V", "--version"}) {
    const Outcome outcome = batch({option});
    // The version is spelled out here and must be raised together with the program's.
    EXPECT_EQ(outcome.out, "quorbel-batch 0.1.0\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
  }
}

// The message is expected exactly once, also when three files are given, and --help must report a
// failed write just as answers do.
TEST(BatchFailures, ReportsOutputThatCannotBeWritten) {
  Inputs inputs;
  const std::string names = inputs.add("Anna\nOtto\n");
  const std::string csv = inputs.add("name\nAnna\n");
  const std::vector<std::pair<Output, std::string>> outputs = {
      {Output::full, "No space left on device"}, {Output::closed, "Bad file descriptor"}};
  for (const auto& [output, reason] : outputs) {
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

// By default SIGPIPE ends the process before it can print anything. With the signal ignored, the
// write itself fails with EPIPE, and the program must report that like its other write errors.
TEST(BatchFailures, EndsBySigpipeOnAClosedPipeUnlessItIsIgnored) {
  Inputs inputs;
  const std::string names = inputs.add("Anna\n");
  const Outcome killed = batch({names}, Output::brokenPipe);
  EXPECT_EQ(killed.signal, SIGPIPE);
  EXPECT_EQ(killed.err, "");

  const Outcome ignored = batch({names}, Output::brokenPipe, true);
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.status, 1);
  EXPECT_EQ(ignored.err, "quorbel-batch: write error: Broken pipe\n");
}

// ---- Equivalence with the library and with quorbel itself ----

// The line of the first byte that begins no well-formed UTF-8 sequence (0: none).
std::uint64_t firstIllFormedLine(const std::string& text) {
  // In "Otto\nKirsten\xe2\x82\n" the first LF raises line to 2. At \xe2 the byte after \x82 is LF,
  // which continues no sequence, so no form matches and 2 is returned.
  std::uint64_t line = 1;
  for (std::size_t at = 0; at < text.size();) {
    bool matched = false;
    for (const literal::Form& form : literal::wellFormed()) {
      const std::size_t length = form.rest.size() + 1;
      // A sequence cut off by the end of the text counts as ill-formed. The length check must come
      // before the loop below, which reads up to at + length - 1.
      if (at + length > text.size() || !literal::within(form.first, text[at])) continue;
      matched = true;
      for (std::size_t i = 0; i < form.rest.size(); ++i)
        matched = matched && literal::within(form.rest[i], text[at + 1 + i]);
      // When a later byte did not fit, matched is false again and the next form is tried. A match
      // moves at by at least one byte, so the outer loop ends.
      if (matched) {
        at += length;
        break;
      }
    }
    if (!matched) return line;
    if (text[at - 1] == '\n') ++line;
  }
  return 0;
}

// Empty for well-formed text, so callers can compare standard error with the result in either
// case.
std::string illFormedMessage(const std::string& path, const std::string& text) {
  const std::uint64_t line = firstIllFormedLine(text);
  if (line == 0) return {};
  return "quorbel-batch: " + path + ":" + std::to_string(line) + std::string(notUtf8);
}

// Builds the line that -s should give, from the library's own scores: Kirsten with the default
// labels becomes w, 6 and 2 with tabs between. The empty name is answered here without a call to
// ScoreName.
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
  // The fixed seed repeats the same names on every run, so a failure can be reproduced. One more
  // draw anywhere would change the names after it.
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    for (std::size_t n = length(random); n > 0; --n) {
      const char next = static_cast<char>(byte(random));
      // An LF would split the name into two input lines while the expected output has one answer
      // for it. Dropping it can leave a name shorter than the drawn length.
      if (next != '\n') name += next;
    }
    names.push_back(name);
  }
  // Taken before the loop appends to names, so that fillers go before the original names and not
  // before ones already filled.
  const std::size_t count = names.size();
  std::uniform_int_distribution<std::size_t> filler(100, 5000);
  for (std::size_t i = 0; i < count; i += 3) {
    // i grows by 3, so i % 5 runs through 0, 3, 1, 4, 2 and uses all five fill bytes: one letter,
    // one continuation byte and three lead bytes.
    const char fill = "x\x80\xc3\xe2\xf0"[i % 5];
    names.push_back(std::string(filler(random), fill) + names[i]);
  }
  // A very long run of lead bytes that no continuation byte follows, ending in a three-byte
  // sequence that lacks its last byte.
  names.push_back(std::string(700000, '\xe2') + "Kirsten\xe2\x82");
  // After the long run of letters come whole sequences of four, two and three bytes, with stray
  // continuation bytes before the last of them and a lone lead byte at the end.
  names.push_back(std::string(700000, 'a') +
                  "\xf0\x9f\x98\x80\xc3\xa4\x80\x80\xbf\xe2\x82\xac\xc3");
  return names;
}

TEST(BatchEquivalence, EveryLineAsTheLibraryAnswersIt) {
  const quorbel::Labels labels = quorbel::defaultLabels;
  std::string input;
  std::string expected;
  for (const std::string& name : testNames()) {
    input += name + "\n";
    std::string_view scored = name;
    // The program counts one CR before LF as part of the line end, so the library must not see it:
    // "Anna\r\r" is scored as "Anna\r".
    if (!scored.empty() && scored.back() == '\r') scored.remove_suffix(1);
    expected += libraryAnswer(scored, labels);
  }
  Inputs inputs;
  const std::string path = inputs.add(input);
  const Outcome outcome = batch({"-s", path});
  ASSERT_EQ(outcome.err, illFormedMessage(path, input));
  ASSERT_EQ(outcome.status, 0);
  std::size_t line = 0;
  // Comparing line by line lets a failure print one line and its number instead of the whole
  // output.
  for (std::size_t at = 0, from = 0; at < expected.size(); ++at) {
    if (expected[at] != '\n') continue;
    ++line;
    ASSERT_EQ(outcome.out.substr(from, at + 1 - from), expected.substr(from, at + 1 - from))
        << "line " << line;
    from = at + 1;
  }
  // The loop stops at the end of expected, so only this check notices surplus output.
  EXPECT_EQ(outcome.out.size(), expected.size());
}

TEST(BatchEquivalence, EveryCsvRecordAsTheLibraryAnswersIt) {
  const char delimiter = ';';
  const quorbel::Labels labels = {"male", "female", "none"};
  std::string input = "id;name;rest\r\n";
  std::string expected = "id;name;rest;gender;oestrogen;testosteron\r\n";
  // Counts just the names that need no quotes, because ++id is skipped when the left side of ||
  // already holds. Repeated ids do no harm: the field is only copied through.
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
    // Unlike in line mode, no CR is removed: a name with a CR is quoted, so the CR belongs to the
    // field.
    std::string answer = libraryAnswer(name, labels);
    // The tabs in the answer are all separators, since it holds a label and two numbers but not
    // the name. The record "1;Kirsten;r" is thus expected to end in ";female;6;2". An empty name
    // gets three empty fields instead.
    for (char& byte : answer) byte = byte == '\t' ? delimiter : byte;
    expected.append(record).append(name.empty() ? ";;;\n" : ";").append(name.empty() ? "" : answer);
  }
  Inputs inputs;
  const std::string path = inputs.add(input);
  // The list after -g must name the same labels in the same order as the array above, or the
  // expected answers differ.
  const Outcome outcome = batch({"-c", "name", "-d", ";", "-s", "-g", "male,female,none", path});
  ASSERT_EQ(outcome.err, illFormedMessage(path, input));
  ASSERT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out == expected);  // not printed: megabytes
  EXPECT_EQ(outcome.out.size(), expected.size());
}

TEST(BatchEquivalence, ASampleAsQuorbelAnswersIt) {
  std::vector<std::string> sample;
  const std::vector<std::string> names = loadNames();
  // Every name in the sample costs one start of quorbel per label list, so one name in seven is
  // taken.
  for (std::size_t i = 0; i < names.size(); i += 7) {
    // What quorbel -n can be given: no zero byte, not empty, not taken for an option.
    const std::string& name = names[i];
    // A name with an LF is left out as well: it would be two lines in the list file but a single
    // argument for quorbel.
    if (!name.empty() && name[0] != '-' && name.find('\0') == std::string::npos &&
        name.find('\n') == std::string::npos)
      sample.push_back(name);
  }
  // Keeps the test from passing on next to nothing if the fixture shrinks or the filter grows.
  ASSERT_GE(sample.size(), 200U);
  std::string input;
  for (const std::string& name : sample) input += name + "\n";
  Inputs inputs;
  const std::string list = inputs.add(input);
  // The second list has a fourth piece, which both programs must ignore.
  for (const std::string labels : {"m,w,n", "Mann,Frau,?,x"}) {
    const Outcome outcome = batch({"-g", labels, list});
    ASSERT_EQ(outcome.status, 0);
    std::string expected;
    for (const std::string& name : sample) {
      const Outcome one = run({QUORBEL_CLI_BINARY, {"quorbel", "-n", name, "-g", labels}});
      ASSERT_EQ(one.status, 0);
      // The two bytes cut off are the 4 and its line end; the answer keeps its own LF and so
      // matches a line of the batch output.
      expected += one.out.substr(0, one.out.size() - 2);  // without the line "4"
    }
    EXPECT_EQ(outcome.out, expected) << labels;
  }
}

}  // namespace

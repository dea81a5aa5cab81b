// SPDX-License-Identifier: MIT
// End to end: CSV files as spreadsheets and exports shape them (records of other widths, no
// header, headers in other case, a "sep=" line, tabs), names folded or cut to their first
// word, and the man page's coprocess example run as it stands.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

// One input file, the options before it, and what the program writes; "@" in `err` stands for
// the file's path, and `err` gets the program's prefix on each line.
struct Case {
  std::string input;
  std::vector<std::string> options;
  std::string out;
  // Empty by default, as is the status 0, so a case that expects no complaint stops after `out`.
  std::string err = {};
  int status = 0;
};

// Turns "@:3: text" into the prefix, the path and ":3: text". Each line of `err` gets its own
// prefix and line feed, and an empty `err` gives an empty result, which then demands a silent run.
std::string messages(const std::string& err, const std::string& path) {
  std::string text;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at))
      line.replace(at, 1, path);
    text += "quorbel-batch: " + line + "\n";
  }
  return text;
}

// Runs each case on a file of its own, with the path after the options, and compares output,
// messages and status. Expectations rather than assertions let the later cases run after a
// failure.
void expectCases(const std::vector<Case>& cases) {
  Inputs inputs;
  for (const Case& one : cases) {
    std::vector<std::string> arguments = one.options;
    const std::string path = inputs.add(one.input);
    arguments.push_back(path);
    const Outcome outcome = batch(arguments);
    const std::string what = shown(one.options) + " on " + shown(one.input);
    EXPECT_EQ(shown(outcome.out), shown(one.out)) << what;
    EXPECT_EQ(outcome.err, messages(one.err, path)) << what;
    EXPECT_EQ(outcome.status, one.status) << what;
  }
}

// A short record is filled up to the header's width before the answer is added, so the answer
// stands under its own heading. A wide record gets its answer after its last field. Neither
// changes the status.
TEST(BatchShape, FillsShortRecordsAndNamesTheFirstWideOne) {
  expectCases({
      // A report from a user: the answer stands under "gender", not "last_name".
      {"id,first_name,last_name\n8,Kirsten\n",
       {"-c", "first_name"},
       "id,first_name,last_name,gender\n8,Kirsten,,w\n"},
      {"id,name,city\n1\n\n2,Anna\r\n3,Otto,Wien\n4,",
       {"-c", "name", "-s"},
       "id,name,city,gender,oestrogen,testosteron\n1,,,,,\n,,,,,\n2,Anna,,w,1,0\r\n"
       "3,Otto,Wien,m,0,1\n4,,,,,"},
      {"id;name\n\"1\n2\";Anna\n3\n",
       {"-c", "name", "-d", ";"},
       "id;name;gender\n\"1\n2\";Anna;w\n3;;\n"},
      // Wider records keep every field; only the first is named, by the line it begins on.
      {"id,name\n1,Anna\n\"2\n\",Otto,x\n3,Anna,x,y\n4,Otto\n",
       {"-c", "name"},
       "id,name,gender\n1,Anna,w\n\"2\n\",Otto,x,m\n3,Anna,x,y,w\n4,Otto,m\n",
       "@:3: 3 fields where the header has 2\n"},
      {"name\nAnna,\n",
       {"-c", "name"},
       "name,gender\nAnna,,w\n",
       "@:2: 2 fields where the header has 1\n"},
      // A header wider than the fill's block of delimiters.
      {std::string(100, ',') + "name\n" + std::string(100, ',') + "Anna\n1\n",
       {"-c", "name"},
       std::string(100, ',') + "name,gender\n" + std::string(100, ',') + "Anna,w\n1" +
           std::string(101, ',') + "\n"},
  });
}

// The first record sets the width in place of a header, and no heading is written.
TEST(BatchShape, ReadsFilesWithoutAHeader) {
  // The first record has two fields, so "3" is filled to "3," and gets an empty answer, "3,,". A
  // byte order mark before the first field is copied through but is not part of the name, or
  // "Otto" would not be known.
  expectCases({
      {"1,Anna\n2,Otto,x\n3\n\n",
       {"--no-header", "-c", "2"},
       "1,Anna,w\n2,Otto,x,m\n3,,\n,,\n",
       "@:2: 3 fields where the first record has 2\n"},
      {"Anna\n", {"--no-header", "-c", "1", "-s"}, "Anna,w,1,0\n"},
      {"Anna\n", {"--no-header", "-c", "3"}, "Anna,\n"},  // no such field: every name is empty
      {"", {"--no-header", "-c", "1"}, ""},               // an empty file is no fault then
      {"\xEF\xBB\xBFOtto;1\n", {"--no-header", "-c", "1", "-d", ";"}, "\xEF\xBB\xBFOtto;1;m\n"},
  });
}

TEST(BatchShape, NamesTheAppendedColumns) {
  // The option's value is split at commas whatever the delimiter is, and quotes in it are ordinary
  // characters. So "q" with its quotes is written as a quoted field with each quote doubled, and
  // a;b is quoted only when ";" is the delimiter. Without a header the names are accepted but
  // appear nowhere.
  expectCases({
      {"name\nAnna\n",
       {"-c", "name", "--output-header", "Geschlecht"},
       "name,Geschlecht\nAnna,w\n"},
      {"name\nAnna\n", {"-c", "name", "--output-header=g,f,m", "-s"}, "name,g,f,m\nAnna,w,1,0\n"},
      {"name\nAnna\n",
       {"-s", "-c", "name", "--output-header=,a;b,\"q\""},
       "name,,a;b,\"\"\"q\"\"\"\nAnna,w,1,0\n"},
      {"name\nAnna\n", {"-c", "name", "-d", ";", "--output-header=a;b"}, "name;\"a;b\"\nAnna;w\n"},
      {"Anna\n", {"--no-header", "-c", "1", "--output-header=x"}, "Anna,w\n"},
  });
}

TEST(BatchShape, MatchesTheColumnExactlyFirstThenInOtherCaseAndWhiteSpace) {
  // The loose comparison ignores case and white space at either end, while the header itself is
  // written as it came. In "Name,name" the exact match must win: the second field holds "Otto" and
  // gives "m", where the first would give "w". A field that merely begins alike, such as "Naming",
  // does not match.
  expectCases({
      {"id,first_name \nAnna,Otto\n", {"-c", "first_name"}, "id,first_name ,gender\nAnna,Otto,m\n"},
      {"ID,\"\tFirst_Name \"\nAnna,Otto\n",
       {"-c", " FIRST_name"},
       "ID,\"\tFirst_Name \",gender\nAnna,Otto,m\n"},
      {"Name,name\nAnna,Otto\n", {"-c", "name"}, "Name,name,gender\nAnna,Otto,m\n"},  // exact first
      {"Name,NAME \nAnna,Otto\n",  // two fields match loosely: neither
       {"-c", "name"},
       "",
       "@: no column 'name' in the header (2 fields: 'Name', 'NAME ')\n",
       1},
      {"1,name\nAnna,Otto\n",
       {"-c", "1"},
       "1,name,gender\nAnna,Otto,w\n"},  // a header before a number
      {"x,Naming\nAnna,Otto\n",
       {"-c", "name"},
       "",
       "@: no column 'name' in the header (2 fields: 'x', 'Naming')\n",
       1},
  });
}

TEST(BatchShape, SaysWhatTheHeaderHoldsWhenItLacksTheColumn) {
  // Ten more than the 80 characters that the message shows of a field, so the last case sees it
  // cut and followed by dots.
  const std::string longField(90, 'y');
  // The message lists at most ten fields, with their CSV quoting undone, and suggests a delimiter
  // only if the header holds one that is not in use. With -d ";" the header "a;b,c|d" therefore
  // leads to "|". The failure leaves the output empty and the status at 1.
  expectCases({
      {"Nr;Vorname;Ort\n1;Anna;Bern\n",
       {"-c", "Vorname"},
       "",
       "@: no column 'Vorname' in the header (1 field: 'Nr;Vorname;Ort'); it holds ';': try -d "
       "';'\n",
       1},
      {"Nr\tVorname|x\tOrt\n",
       {"-c", "Vorname"},
       "",
       "@: no column 'Vorname' in the header (1 field: 'Nr'$'\\t''Vorname|x'$'\\t''Ort'); it holds "
       "''$'\\t': try -d tab\n",
       1},
      {"a|b|c,d\n",
       {"-c", "x"},
       "",
       "@: no column 'x' in the header (2 fields: 'a|b|c', 'd'); it holds '|': try -d '|'\n",
       1},
      // The delimiter in use is not suggested.
      {"a;b,c|d\n",
       {"-c", "x", "-d", ";"},
       "",
       "@: no column 'x' in the header (2 fields: 'a', 'b,c|d'); it holds '|': try -d '|'\n",
       1},
      {"a,,b\n", {"-c", "x"}, "", "@: no column 'x' in the header (3 fields: 'a', '', 'b')\n", 1},
      {"1,2,3,4,5,6,7,8,9,10,11,12\n",
       {"-c", "x"},
       "",
       "@: no column 'x' in the header (12 fields: '1', '2', '3', '4', '5', '6', '7', '8', '9', "
       "'10', ...)\n",
       1},
      {longField + ",\"a\"\"b\"\n",
       {"-c", "x"},
       "",
       "@: no column 'x' in the header (2 fields: '" + std::string(80, 'y') + "'..., 'a\"b')\n",
       1},
  });
}

TEST(BatchShape, TakesTheDelimiterFromASepLine) {
  // The line "sep=" with one byte after it sets the delimiter, is copied to the output and is not
  // counted as the header or a record. It may follow a byte order mark and end in CR LF. Anything
  // more on the line, or a capital "S", makes it an ordinary header. When nothing comes after it,
  // the file has no header.
  expectCases({
      {"sep=;\nNr;Vorname\n1;Anna\n", {"-c", "vorname"}, "sep=;\nNr;Vorname;gender\n1;Anna;w\n"},
      {"\xEF\xBB\xBFsep=\t\r\nNr\tVorname\r\n1\tAnna\r\n",
       {"-c", "2", "-s"},
       "\xEF\xBB\xBFsep=\t\r\nNr\tVorname\tgender\toestrogen\ttestosteron\r\n1\tAnna\tw\t1\t0\r\n"},
      // -d wins; the line is still no record.
      {"sep=;\nNr,Vorname\n1,Anna\n",
       {"-c", "Vorname", "-d", ","},
       "sep=;\nNr,Vorname,gender\n1,Anna,w\n"},
      {"sep=;\n1;Anna\n", {"--no-header", "-c", "2"}, "sep=;\n1;Anna;w\n"},
      // A label with the new delimiter is quoted by it.
      {"sep=;\nname\nAnna\n", {"-c", "name", "-g", "m,w;x"}, "sep=;\nname;gender\nAnna;\"w;x\"\n"},
      // Not a hint: another line, or more after the byte.
      {"sep=;x\nname\n",
       {"-c", "name"},
       "",
       "@: no column 'name' in the header (1 field: 'sep=;x'); it holds ';': try -d ';'\n",
       1},
      {"Sep=;\n", {"-c", "Sep=;"}, "Sep=;,gender\n"},
      {"sep=;", {"-c", "name"}, "", "@: no header, so no column 'name'\n", 1},
  });
}

TEST(BatchShape, TakesATabForTheDelimiterAsCutAndSortUsersWriteIt) {
  // The tab byte itself, a backslash with "t", and the word "tab", each given in the ways that an
  // option can take its value.
  for (const std::vector<std::string>& spelling :
       std::vector<std::vector<std::string>>{{"-d", "\t"},
                                             {"-d", "\\t"},
                                             {"-d", "tab"},
                                             {"-dtab"},
                                             {"--delimiter=tab"},
                                             {"--delimiter=\\t"},
                                             {"--delimiter", "tab"}}) {
    std::vector<std::string> options = {"-c", "name"};
    options.insert(options.end(), spelling.begin(), spelling.end());
    expectCases({{"id\tname\n1\tOtto\n", options, "id\tname\tgender\n1\tOtto\tm\n"}});
  }
  // A lone "t" or backslash must not be taken for the start of one of these spellings: "atb"
  // splits at its "t" into "a" and "b", and "xtAnna" yields the name "Anna".
  expectCases({
      {"atb\nxtAnna\n", {"-c", "2", "-d", "t"}, "atbtgender\nxtAnnatw\n"},  // one byte as ever
      {"a\\b\nx\\Otto\n", {"-c", "2", "-d", "\\"}, "a\\b\\gender\nx\\Otto\\m\n"},
  });
}

// The file is a good one, so the empty output shows that the options were refused before any of it
// was answered. These are usage errors, with the hint and status 2.
TEST(BatchShape, RejectsUnusableShapesBeforeReadingAnything) {
  Inputs inputs;
  const std::string file = inputs.add("name\nAnna\n");
  // "TAB" in capitals and a doubled backslash are not spellings of tab. Without a header a column
  // can only be a number from 1 up, as there is nothing to look a name up in. The count of output
  // names must fit the columns: one, or three with -s.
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
    argv.push_back(file);
    const Outcome outcome = batch(argv);
    EXPECT_EQ(outcome.out, "") << shown(arguments);
    EXPECT_EQ(outcome.err, std::string("quorbel-batch: ").append(message).append("\n").append(hint))
        << shown(arguments);
    EXPECT_EQ(outcome.status, 2) << shown(arguments);
  }
}

TEST(BatchShape, FoldsNamesAndTakesTheirFirstWord) {
  // The fourth name stands between an ideographic space (0xE3 0x80 0x80) and a no-break space
  // (0xC2 0xA0), so trimming has to know more than ASCII. "É" in the last name does the same for
  // case. One line holds just a space and the next is empty.
  const std::string names =
      "MARIA\nAnna \n  Anna Schmidt\n\xe3\x80\x80OTTO\xc2\xa0\r\n \n\n\xc3\x89MILE\n";
  // Plain runs score the names as they are. Folding handles case and outer white space but keeps
  // "Anna Schmidt" whole, hence its "m"; the first word alone gives "w". Taking the first word
  // does not change case, so "MARIA" stays "n" until both options are used. A name with nothing
  // left gets an empty answer, and with -s no score columns in line mode.
  expectCases({
      {names, {}, "n\nn\nm\nn\nn\n\nn\n"},
      {names, {"-f"}, "w\nw\nm\nm\n\n\nw\n"},
      {names, {"--fold", "-s"}, "w\t1\t0\nw\t1\t0\nm\t0\t1\nm\t0\t1\n\n\nw\t1\t0\n"},
      {names, {"-w"}, "n\nw\nw\nn\n\n\nn\n"},
      {names, {"-fw"}, "w\nw\nw\nm\n\n\nw\n"},
      {names, {"--first-word", "--fold"}, "w\nw\nw\nm\n\n\nw\n"},
      {"id,name\n1,MARIA\n2,\"  Anna Schmidt\"\n3,Anna \n4, \n",
       {"-c", "name", "-fw"},
       "id,name,gender\n1,MARIA,w\n2,\"  Anna Schmidt\",w\n3,Anna ,w\n4, ,\n"},
      {"id,name\n1,MARIA\n2,  Anna Schmidt\n",
       {"-c", "name", "-f"},
       "id,name,gender\n1,MARIA,w\n2,  Anna Schmidt,m\n"},
  });
}

TEST(BatchShape, FoldsNamesOfAnyLengthAndWhiteSpaceOfAnyLength) {
  // Past every buffer: the name's end lies far from its start, and from the line's end.
  const std::string padding(std::size_t{3} << 20, ' ');
  // The first line is 3 MiB of "x", then "KIRSTEN", then 3 MiB of blanks; the second has "Otto
  // Anna" between two such paddings. Folding keeps both words, the first word alone is "Otto".
  const std::string text = std::string(std::size_t{3} << 20, 'x') + " KIRSTEN" + padding + "\n" +
                           padding + "Otto Anna" + padding + "\nAnna";
  // In the CSV case the quotes make all three lines a single field, so its first word is the run
  // of "x" and there is just one answer, "n".
  expectCases({
      {text, {"-f"}, "w\nw\nw\n"},
      {text, {"-w"}, "n\nm\nw\n"},
      {"name\n\"" + text + "\"\n", {"-c", "name", "-fw"}, "name,gender\n\"" + text + "\",n\n"},
  });
}

// The man page's script, its groff escapes undone, and the output it shows.
struct Example {
  std::string script;
  std::string out;
};

std::string unescaped(std::string line) {
  // The order matters: the backslash comes last, so one that it produces is not taken for the
  // start of another escape. In "\e-" an earlier replacement would leave "\-", which would then
  // shrink to "-".
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\-", "-"}, {"\\e", "\\"}}) {
    // The search goes on one past the replacement's start, so text just put in is not matched
    // again.
    for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + 1))
      line.replace(at, from.size(), to);
  }
  return line;
}

Example coprocessExample() {
  std::ifstream page(QUORBEL_BATCH_MAN_PAGE);
  Example example;
  // Where the current line belongs: the script, the output, or nowhere while null. The two prompt
  // lines switch it on, ".EE" switches it off, and neither is copied. If the page cannot be read,
  // both strings stay empty.
  std::string* into = nullptr;
  for (std::string line; std::getline(page, line);) {
    if (line == "$ cat ask.sh") {
      into = &example.script;
    } else if (line == "$ bash ask.sh") {
      into = &example.out;
    } else if (line == ".EE") {
      into = nullptr;
    } else if (into != nullptr) {
      *into += unescaped(line) + "\n";
    }
  }
  return example;
}

TEST(BatchShape, AnswersAShellScriptNameByNameAsACoprocess) {
  const Example example = coprocessExample();
  // Guards against a changed man page: if the example were not found, an empty script would run
  // without a word and match an empty output.
  ASSERT_NE(example.script.find("coproc"), std::string::npos);
  ASSERT_NE(example.out, "");
  Inputs inputs;
  const std::string script = inputs.addNamed("ask.sh", example.script);
  // The program's own folder goes first in PATH, so the build under test is found before an
  // installed one of the same name.
  const std::string path = std::filesystem::path(QUORBEL_BATCH_BINARY).parent_path().string() +
                           ":" + std::getenv("PATH");
  // Each answer must come before the next name is written, or the script waits for ever.
  const Outcome outcome =
      run({"/usr/bin/env", {"env", "PATH=" + path, "timeout", "10", "bash", script}});
  EXPECT_EQ(outcome.out, example.out);
  EXPECT_EQ(outcome.err, "");
  // If an answer is held back, timeout stops the script after ten seconds and exits with 124, so a
  // hang shows up as a failed test.
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace

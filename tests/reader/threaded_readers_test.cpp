// SPDX-License-Identifier: MIT
// The reader library's threaded readers, driven directly with a fixed number of threads and blocks
// of a few bytes, so that every line and record end falls at every place of a block: their
// output and outcome against the serial readers' over the whole input at once, and the serial
// readers' own when fed in pieces of the block's size.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/parallel_csv.hpp"
#include "quorbel/reader/parallel_lines.hpp"
#include "quorbel/reader/thread_policy.hpp"
#include "reader_cases.hpp"
#include "shown_bytes.hpp"

namespace {

using quorbel::batch::AnswerCounts;
using quorbel::batch::Answers;
using quorbel::batch::CsvAnnotator;
using quorbel::batch::CsvOutcome;
using quorbel::batch::LineAnswerer;
using quorbel::batch::Naming;
using quorbel::batch::ThreadPolicy;

// One, two and three threads over blocks from one byte up, with small ones where boundaries
// fall everywhere.
std::vector<ThreadPolicy> policies() {
  // Three thread counts times eight block sizes give 24 policies. The two tests that compare the
  // threaded readers run every input under each of them, so a size added here lengthens both.
  std::vector<ThreadPolicy> all;
  for (const unsigned threads : {1U, 2U, 3U}) {
    for (const std::size_t block : {1U, 2U, 3U, 5U, 8U, 13U, 64U, 1000U})
      all.push_back({threads, block});
  }
  return all;
}

std::string policyText(const ThreadPolicy& policy) {
  return std::to_string(policy.threads) + " threads, blocks of " +
         std::to_string(policy.blockBytes);
}

// Many names, one a line, to make quote-free stretches of whole blocks.
std::string manyLines(std::string_view separator) {
  // The empty name makes an empty line or field, and the ö of Sören takes two bytes, so small
  // blocks also end inside a character.
  static constexpr std::array<std::string_view, 6> names = {"Anna",  "Otto", "Kirsten",
                                                            "Sören", "Alex", ""};
  std::string text;
  // The six names hold 25 bytes together, so 50 rounds with a one-byte separator make 50 * (25 +
  // 6) = 1550 bytes. Even the largest block, 1000 bytes, cannot take such a text whole.
  for (std::size_t index = 0; index < 300; ++index)
    text.append(names[index % names.size()]).append(separator);
  return text;
}

// 47 bytes: it spans several blocks of up to 13 bytes and fits in one of 64. The name comes last,
// after 40 bytes of filler, so a reader that kept only the line's start would answer wrongly.
const std::string longName = std::string(40, 'x') + "Kirsten";

struct Case {
  std::string what;
  std::string input;
};

// The separator follows the last name too, so a list joined with a line end closes its last line.
std::string joined(const std::vector<std::string>& names, std::string_view separator) {
  std::string text;
  for (const std::string& name : names) text.append(name).append(separator);
  return text;
}

// Holds copies, because the Collected that a run writes into ends with the function that made it.
struct LinesRun {
  std::string out;
  AnswerCounts counts;
};

// Runs the serial reader over the input in pieces of the given size. A piece of 0 means the whole
// input at once, which is the form the tests take as the expected result.
LinesRun serialLines(const Answers& answers, std::string_view input, std::size_t piece,
                     Naming naming = Naming::plain) {
  Collected got;
  LineAnswerer reader(answers, got.out, naming);
  // One more than the size keeps the step above zero for an empty input as well. That input feeds
  // nothing and goes straight to finish.
  if (piece == 0) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece));
  reader.finish();
  // The braces evaluate from left to right, so the buffer is flushed before the counts are copied.
  return {got.flushed(), got.counts};
}

// The answers counted beside the output are those written: each label's lines.
void expectCountsOfLabels(const LinesRun& run, const std::string& what) {
  std::array<std::uint64_t, 4> written{};
  // Each answer, the last one included, must end in LF: that is what lets find succeed and moves
  // the position forward every time round.
  for (std::size_t at = 0; at < run.out.size();) {
    const std::size_t end = run.out.find('\n', at);
    const std::string_view label = std::string_view(run.out).substr(at, end - at);
    // The slots follow the order of labelCounts: 0 for "m", 1 for "w", 2 for other text and 3 for
    // an empty line.
    written[label.empty() ? 3 : label == "m" ? 0 : label == "w" ? 1 : 2] += 1;
    at = end + 1;
  }
  EXPECT_EQ(quorbel::batch::labelCounts(run.counts), written) << what;
}

TEST(ThreadedReaders, LinesAsTheSerialReaderAnswersThem) {
  // Several rows end without a line end, where only finish can close the last line.
  // shapedNames()[3] is "Anna" and 40 blanks, so the row with white space last depends on the
  // order of that list.
  const std::vector<Case> cases = {
      {"quote-free stretches", manyLines("\n")},
      {"CRLF", manyLines("\r\n")},
      {"lines longer than a block", longName + "\n" + longName + "\r\nAnna\n" + longName},
      {"CRs and long lines", std::string(30, 'a') + "Anna\r\r\n" + longName + "\r\n"},
      {"empty lines", "\n\n\r\n\nAnna\n\n"},
      {"no final newline", "Anna\nOtto"},
      {"no final newline, long", "Anna\n" + longName},
      {"a CR last", "Anna\nOtto\r"},
      {"a byte order mark", "\xEF\xBB\xBFOtto\nAnna\n"},
      {"one line end", "\n"},
      {"nothing", ""},
      {"quotes and delimiters", "\"Anna\",x\n\"Ot\"\"to\"\n"},
      {"characters across blocks", "S\xc3\xb6ren\nBj\xc3\xb6rn\n\xf0\x9f\x98\x80\n\xc3\n"},
      {"white space and capitals",
       joined(shapedNames(), "\n") + "\r\n" + joined(shapedNames(), "\r\n")},
      {"white space last", "Anna\n" + shapedNames()[3]},
      {"a last line of white space", "Anna\n\t"},
      {"a long last line of white space", "Anna\n" + std::string(100, ' ')},
  };
  for (const bool scores : {false, true}) {
    // One set of answers serves the serial and the threaded runs, so a difference between them can
    // only come from the reading.
    const Answers answers = Answers::forLines(quorbel::defaultLabels, scores);
    for (const Naming naming : namings) {
      for (const Case& one : cases) {
        const LinesRun expected = serialLines(answers, one.input, 0, naming);
        // The count check compares whole lines with bare labels, so it runs only without scores.
        if (!scores) expectCountsOfLabels(expected, one.what + ", " + namingText(naming));
        for (const ThreadPolicy& policy : policies()) {
          const std::string what = one.what + ", " + namingText(naming) + ", " + policyText(policy);
          // The serial reader gets pieces as long as the policy's blocks. If this check fails as
          // well, the fault lies in carrying state over a cut and not in the threads.
          const LinesRun pieces = serialLines(answers, one.input, policy.blockBytes, naming);
          EXPECT_EQ(shown(pieces.out), shown(expected.out)) << what << ", serial";
          EXPECT_EQ(pieces.counts, expected.counts) << what << ", serial";
          // A new file for each run starts at offset 0, so no run depends on where an earlier one
          // left the descriptor.
          const MemoryFile file(one.input);
          // The descriptor is -1 if the file could not be made or filled. The test ends here then,
          // rather than blame the reader.
          ASSERT_GE(file.fd(), 0);
          Collected got;
          EXPECT_EQ(
              quorbel::batch::answerLinesInParallel(file.fd(), policy, answers, got.out, naming),
              0);
          // Flushing comes first: until then the last answers may still be in the buffer and not
          // in the collected bytes.
          EXPECT_EQ(shown(got.flushed()), shown(expected.out)) << what;
          EXPECT_EQ(got.counts, expected.counts) << what;
        }
      }
    }
  }
}

struct CsvRun {
  std::string out;
  CsvOutcome outcome;
  AnswerCounts counts;
};

// One row of the option table. The defaults stand for a given delimiter, a header and plain
// naming, so a row spells out only what departs from them, up to the last member it changes.
struct CsvOptions {
  std::string what;
  quorbel::batch::CsvStyle style;
  std::string column;
  char delimiter;
  bool delimiterGiven = true;
  bool header = true;
  Naming naming = Naming::plain;

  [[nodiscard]] quorbel::batch::CsvSettings settings() const {
    // Filled by position, so the order must stay that of the first members of CsvSettings. Those
    // not named here keep their defaults.
    return {column, delimiter, delimiterGiven, header, naming};
  }
};

CsvRun serialCsv(const Answers& answers, const CsvOptions& options, std::string_view input,
                 std::size_t piece) {
  Collected got;
  CsvAnnotator reader(options.style, answers, options.settings(), got.out);
  if (piece == 0) piece = input.size() + 1;
  // What feed returns is not looked at, so a reader that has stopped early still gets the
  // remaining pieces. Its outcome must be the same as when the whole input came at once.
  for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece));
  // finish comes before the flush, so that whatever it writes for a last record without LF is part
  // of the output.
  const CsvOutcome outcome = reader.finish();
  return {got.flushed(), outcome, got.counts};
}

// Compares member by member, so that a failure names the part of the outcome that differs. A
// member added to CsvOutcome is checked only once it is added here.
void expectSame(const CsvRun& got, const CsvRun& expected, const std::string& what) {
  EXPECT_EQ(shown(got.out), shown(expected.out)) << what;
  EXPECT_EQ(got.outcome.problem, expected.outcome.problem) << what;
  EXPECT_EQ(got.outcome.line, expected.outcome.line) << what;
  EXPECT_EQ(got.outcome.headerFields, expected.outcome.headerFields) << what;
  EXPECT_EQ(got.outcome.shownFields, expected.outcome.shownFields) << what;
  EXPECT_EQ(got.outcome.otherDelimiter, expected.outcome.otherDelimiter) << what;
  EXPECT_EQ(got.outcome.wideLine, expected.outcome.wideLine) << what;
  EXPECT_EQ(got.outcome.wideFields, expected.outcome.wideFields) << what;
  EXPECT_EQ(got.outcome.width, expected.outcome.width) << what;
  EXPECT_EQ(got.outcome.filledRecords, expected.outcome.filledRecords) << what;
  EXPECT_EQ(got.outcome.wideRecords, expected.outcome.wideRecords) << what;
  EXPECT_EQ(got.counts, expected.counts) << what;
}

// Records filled up to the header's width and records wider than it, counted whether they are
// read plain or through the states (quoted, cut by a piece's end, without a final LF); the
// first record sets the width without a header, and is neither.
TEST(ThreadedReaders, CsvCountsFilledAndWideRecords) {
  struct Counted {
    std::string input;
    bool header;
    std::uint64_t filled;
    std::uint64_t wide;
  };
  // In the first row the header sets a width of 3. The records "2,Otto", "3" and the empty line
  // fall short of it, which makes 3 filled, and those of 4 and 5 fields make 2 wide. In the fifth
  // row, without a header, "1,Anna,Bern" sets the width and the next two count as one filled and
  // one wide.
  const std::vector<Counted> cases = {
      {"id,name,city\n1,Anna,Bern\n2,Otto\n3\n\n4,Kim,Rom,IT\n5,Eva,Linz,AT,x\n", true, 3, 2},
      {"id,name,city\n\"1\",Anna\n\"2\",Otto,Bern,x\r\n3,\"Kim\"", true, 2, 1},
      {"id,name\n1,Anna\n2,Otto", true, 0, 0},
      {"id,name\n1,Anna,x\n2", true, 1, 1},
      {"1,Anna,Bern\n2,Otto\n3,Kim,Rom,IT\n", false, 1, 1},
      {"id,name\n", true, 0, 0},
  };
  const quorbel::batch::CsvStyle style;
  const Answers answers = Answers::forCsv(style, ',');
  for (const Counted& one : cases) {
    // The column is chosen by number because the row without a header has no name to match.
    const CsvOptions options{"", style, "2", ',', true, one.header};
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
      const CsvRun got = serialCsv(answers, options, one.input, piece);
      const std::string what = shown(one.input) + " in pieces of " + std::to_string(piece);
      EXPECT_EQ(got.outcome.filledRecords, one.filled) << what;
      EXPECT_EQ(got.outcome.wideRecords, one.wide) << what;
    }
  }
}

// Written for the delimiter ',' and the name in the field "name"; other delimiters replace
// every comma.
std::vector<Case> csvCases() {
  std::string quotedAcross = "id,name\n";
  for (int id = 0; id < 40; ++id) {
    // Four kinds of field by turns, ten of each: a LF inside quotes, doubled quotes, a long quoted
    // field with a delimiter and a CRLF inside, and a plain one. A block that starts inside a
    // quoted field sees line ends that end no record.
    const std::string field = id % 4 == 0   ? "\"Anna\nMaria\""
                              : id % 4 == 1 ? R"("Ot""to")"
                              : id % 4 == 2 ? "\"" + longName + ",\r\n\""
                                            : "Kirsten";
    quotedAcross += std::to_string(id) + "," + field + "\n";
  }
  // The records have two fields under a header of three: the names fall under id, "Bern" under
  // name, and each record is one field short.
  const std::string plain = "id,name,city\n" + manyLines(",Bern\n");
  // The last quote is never closed, so the input ends inside a quoted field after a long stretch
  // without quotes. The outcome is compared as well as the output.
  std::string plainThenOpen = "name,id\n" + manyLines(",1\n") + "\"Anna\nOtto\n";
  // Right after a delimiter (of each option set) or a LF, bytes one off its value or with the
  // top bit set, in records that the stretches take: read a word at a time, only the bytes
  // themselves may count.
  std::string besideDelimiters = "id,name,x\n" + manyLines(",x\n");
  constexpr std::string_view besideRecords = "@,@Anna@,@\n@,Otto@\r\n1234567,@\n";  // @: the bytes
  // 0x2B and 0x2D lie on either side of the comma, and 0x3A and 0x3C on either side of the
  // semicolon. 0x09 and 0x0B do so around LF, and 0xAC and 0x8A are the comma and LF with the top
  // bit set. The tab and 0xAC are themselves delimiters in two option sets, where they do split
  // fields.
  for (const std::string_view beside :
       {"-+", ":<", "\x08\t\x0b", "\xad\xac\x8a", "\x80\xff", "\x01"}) {
    // For "-+" the first record becomes "-+,-+Anna-+,-+".
    for (const char byte : besideRecords) {
      if (byte == '@') {
        besideDelimiters += beside;
      } else {
        besideDelimiters += byte;
      }
    }
  }
  // The row of stretches by turns drops the headers of the parts it appends: "id,name\n" is 8
  // bytes and "id,name,city\n" 13, so both offsets must change with those headers. The wider
  // header has 26 letters, name and 81 empty fields, 108 in all, over records of one field.
  return {
      {"quote-free stretches", "name\n" + manyLines("\n")},
      {"quote-free stretches, more fields", plain},
      {"quoted records across block ends", quotedAcross},
      {"quoted and plain stretches by turns", plain + quotedAcross.substr(8) + plain.substr(13)},
      {"CRLF", "name\r\n" + manyLines("\r\n")},
      {"CRLF after a closing quote",
       "name,x\r\n\"Anna\"\r\n\"Otto\",\"1\"\r\n" + longName + "\r\n"},
      {"bytes after a closing quote", "name,x\n\"An\"na,1\n\"Ot\"to\n"},
      {"CR as data", "name\nAn\rna\n\"Ot\"\rto\n\"Anna\"\r,x\nOtto\r"},
      {"records longer than a block", "x,name\n1," + longName + "\n2,\"" + longName + "\"\n"},
      {"empty and short records", "id,name\n1\n\n2,\n3,Otto\n\r\n4,Anna,\n"},
      {"ragged stretches", "id,name,city\n" + manyLines("\n") + manyLines(",Bern,x,y\n") +
                               manyLines(",Bern\n") + "\"1\",Anna\n" + manyLines(",,,\n")},
      {"wide records first", "id,name\n1,Anna,x\n2,Otto,x,y\n" + manyLines(",\n")},
      {"a wider header", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z,name," +
                             std::string(80, ',') + "\n" + manyLines("\n")},
      {"a sep line", "sep=;\nid;name\n1;Anna\n" + manyLines(";1\n")},
      {"a sep line with CRLF after a mark", "\xEF\xBB\xBFsep=,\r\nid,name\r\n1,Anna\r\n"},
      {"a sep line alone", "sep=|"},
      {"nearly a sep line", "sep\nAnna\n" + manyLines("\n")},
      {"the column in other case", "ID, Name \n1,Anna\n" + manyLines(",x\n")},
      {"the column twice in other case", "NAME,name \n1,Anna\n"},
      {"another delimiter", "id;name;x\n1;Anna;2\n"},
      {"white space and capitals", "name,id\n" + joined(shapedNames(), ",1\n") +
                                       joined(shapedNames(), "\r\n") + "\"" +
                                       joined(shapedNames(), "\",\"") + "\"\n"},
      {"no final newline", "name\nAnna\nOtto"},
      {"a delimiter last", "id,name\n1,Anna,"},
      {"a byte order mark", "\xEF\xBB\xBFname\nOtto\nAnna\n"},
      {"a quoted header", "\xEF\xBB\xBF\"na\"\"me\",name\n\"x\",Otto\n"},
      {"header only", "id,name"},
      {"no such column", "id,given\nAnna,Otto\n" + manyLines(",x\n")},
      {"open quote after stretches", plainThenOpen},
      {"bytes beside the delimiter's and LF's values", besideDelimiters},
      {"empty", ""},
      {"a byte order mark alone", "\xEF\xBB\xBF"},
  };
}

std::string withDelimiter(std::string text, char delimiter) {
  // Replaces the commas inside quotes and in a sep= line too, so a quoted delimiter stays one
  // under every option set.
  for (char& byte : text) byte = byte == ',' ? delimiter : byte;
  return text;
}

TEST(ThreadedReaders, CsvAsTheSerialReaderAnswersIt) {
  const std::string longLabel(40, '.');
  // The two flags after the delimiter are delimiterGiven and header. The sets without a header
  // choose the column by number.
  const std::vector<CsvOptions> optionSets = {
      {"by header", {quorbel::defaultLabels, false}, "name", ','},
      {"by number, ';', scores", {quorbel::defaultLabels, true}, "2", ';'},
      {"a delimiter past ASCII", {quorbel::defaultLabels, false}, "name", '\xac'},
      // Answers too long for a stretch's output block, and too long to be copied as one block.
      {"long labels", {{"male", "female", longLabel}, true}, "name", '\t'},
      {"sep lines heeded", {quorbel::defaultLabels, true, {"g", "f", "m"}}, "name", ',', false},
      {"no header", {quorbel::defaultLabels, false}, "2", ',', true, false},
      {"no header, scores, sep lines heeded",
       {quorbel::defaultLabels, true},
       "1",
       ',',
       false,
       false},
      {"folded", {quorbel::defaultLabels, false}, "name", ',', true, true, Naming::folded},
      {"first word, no header",
       {quorbel::defaultLabels, true},
       "1",
       ';',
       true,
       false,
       Naming::firstWord},
      {"folded first word",
       {quorbel::defaultLabels, false},
       "1",
       ',',
       false,
       true,
       Naming::foldedFirstWord},
  };
  for (const CsvOptions& options : optionSets) {
    const Answers answers = Answers::forCsv(options.style, options.delimiter);
    for (const Case& one : csvCases()) {
      const std::string input = withDelimiter(one.input, options.delimiter);
      // The expected run does not depend on the policy, so it is made once for all 24.
      const CsvRun expected = serialCsv(answers, options, input, 0);
      for (const ThreadPolicy& policy : policies()) {
        const std::string what = one.what + ", " + options.what + ", " + policyText(policy);
        expectSame(serialCsv(answers, options, input, policy.blockBytes), expected,
                   what + ", serial");
        const MemoryFile file(input);
        ASSERT_GE(file.fd(), 0);
        Collected got;
        // The reader and the parallel call below must share one output buffer, since both write
        // parts of the same result.
        CsvAnnotator reader(options.style, answers, options.settings(), got.out);
        EXPECT_EQ(quorbel::batch::annotateCsvInParallel(file.fd(), policy, reader, got.out), 0);
        // The parallel call leaves the reader open. finish closes it and yields the outcome, and
        // it must run before the flush in the next line.
        const CsvOutcome outcome = reader.finish();
        expectSame({got.flushed(), outcome, got.counts}, expected, what);
      }
    }
  }
}

}  // namespace

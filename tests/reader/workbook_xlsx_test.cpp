// SPDX-License-Identifier: MIT
// The .xlsx parts read and written back in pieces of every size, split anywhere (inside tags,
// attributes, entities and escapes): the sheet list, the shared strings, a sheet's scan and its
// rewrite with the answer cells after its last used column.
#include "quorbel/reader/workbook_xlsx.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/column_choice.hpp"
#include "quorbel/reader/workbook.hpp"
#include "reader_cases.hpp"

namespace {

using quorbel::batch::Answers;
using quorbel::batch::CsvStyle;
using quorbel::batch::SharedStrings;
using quorbel::batch::SheetScan;
using quorbel::batch::SheetSettings;

// What one reading left behind; good stays false unless each piece and the finish were accepted.
struct Strings {
  SharedStrings strings;
  bool good = false;
};

// The first refused piece ends the feeding: && then skips the later feeds and finish. The strings
// read up to that point stay in the result, so a caller looks at good before trusting them.
Strings readStrings(const std::vector<std::string_view>& pieces) {
  Strings read;
  quorbel::batch::SharedStringsReader reader(read.strings);
  bool fed = true;
  for (const std::string_view piece : pieces) fed = fed && reader.feed(piece);
  read.good = fed && reader.finish();
  return read;
}

// Copied into a plain vector so that a whole table is compared at once, its size and order
// included.
std::vector<std::string> all(const SharedStrings& strings) {
  std::vector<std::string> texts;
  for (std::size_t index = 0; index < strings.size(); ++index)
    texts.emplace_back(strings.at(index));
  return texts;
}

// The counts say 9 whatever items follow, so the cases pass only while the reader does not hold
// the number of items against them.
constexpr std::string_view sstHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="9" uniqueCount="9">)";

TEST(XlsxSharedStrings, EachItemsTextDecodedInPiecesOfAnySize) {
  struct Case {
    std::string items;
    std::vector<std::string> strings;
  };
  // An item without text still takes its place, since cells refer to strings by index:
  // <si><t/></si> and <si/> each give "". In a_x000D_b_x005F_x0041_ the escape _x005F_ gives '_',
  // and decoding goes on behind it, so the x0041_ that follows stays text and the result ends in
  // _x0041_, not in A.
  const std::vector<Case> cases = {
      {"<si><t>Kirsten</t></si><si><t/></si><si/>", {"Kirsten", "", ""}},
      // Rich text: the runs joined, their properties and the phonetic runs left out.
      {R"(<si><r><rPr><b/><sz val="11"/></rPr><t>Kir</t></r><r><t xml:space="preserve">sten </t></r>)"
       R"(<rPh sb="0" eb="1"><t>KI</t></rPh><phoneticPr fontId="1"/></si>)",
       {"Kirsten "}},
      {"<si><t>&lt;Anna&gt; &amp; &quot;Otto&apos; &#65;&#x42;&#xe9;&#x1F600;</t></si>",
       {"<Anna> & \"Otto' AB\xc3\xa9\xf0\x9f\x98\x80"}},
      // xlsx's escapes: a CR, an escaped '_', and what is no escape at all.
      {"<si><t>a_x000D_b_x005F_x0041_ _x41_ _x00e9_ _</t></si>", {"a\rb_x0041_ _x41_ \xc3\xa9 _"}},
      // XML's line ends read as LF; CDATA as it is.
      {"<si><t>a\r\nb\rc</t></si><si><t><![CDATA[<&>]]></t></si>", {"a\nb\nc", "<&>"}},
  };
  for (const Case& test : cases) {
    const std::string xml = std::string(sstHead) + test.items + "</sst>";
    // The pieces are views, so xml is a named string that outlives them. A split can fall between
    // \r and \n, which must still give a single LF.
    for (const auto& pieces : cuts(xml)) {
      const Strings read = readStrings(pieces);
      EXPECT_TRUE(read.good) << test.items << ", " << cutShown(pieces);
      EXPECT_EQ(all(read.strings), test.strings) << test.items << ", " << cutShown(pieces);
    }
  }
}

// In turn: an entity XML does not predefine, a character XML forbids, a reference without its
// semicolon, a <t> closed by </si>, an <si> still open at </sst>, and a second root element.
TEST(XlsxSharedStrings, IllFormedIsRefused) {
  for (const std::string_view items :
       {"<si><t>&nbsp;</t></si>", "<si><t>&#0;</t></si>", "<si><t>a &amp b</t></si>",
        "<si><t>a</si>", "<si><t>a</t>", "<si><t>a</t></si></sst><sst>"}) {
    const std::string xml = std::string(sstHead) + std::string(items) + "</sst>";
    // Once in one piece and once in a cut form, since a fault may have to be noticed across the
    // border of two pieces.
    EXPECT_FALSE(readStrings({xml}).good) << items;
    EXPECT_FALSE(readStrings(cuts(xml)[1]).good) << items;
  }
}

TEST(XlsxSheetList, WorksheetsInTheWorkbooksOrderWithTheirParts) {
  // The ids run against the order of the sheets: rId3 comes first here but last among the
  // relationships, so the list has to keep the workbook's order. The hidden sheet stays in the
  // list, and its single-quoted name is read like the others.
  const std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
      R"(<sheet name="Kunden &amp; Co" sheetId="1" r:id="rId3"/><sheet name="Chart" sheetId="2" r:id="rId1"/>)"
      R"(<sheet name='Zweite' sheetId="3" state="hidden" r:id="rId2"/></sheets></workbook>)";
  // The relationship's type, not the sheet's name, leaves out the chart sheet. A target with a
  // leading slash counts from the package's root; the other is resolved against xl/, so
  // ./worksheets/../worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml.
  const std::string relationships =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="./worksheets/../worksheets/sheet1.xml"/>)"
      R"(</Relationships>)";
  const std::vector<std::string_view> relationshipBytes = cuts(relationships)[1];
  for (const auto& workbookPieces : cuts(workbook)) {
    // A new list for each way of cutting, so nothing carries over. The workbook is fed and
    // finished before the relationships, and the sheets are asked for after both, when ids and
    // targets can be joined.
    quorbel::batch::XlsxSheetList list;
    for (const std::string_view piece : workbookPieces) ASSERT_TRUE(list.feedWorkbook(piece));
    ASSERT_TRUE(list.finishWorkbook());
    for (const std::string_view piece : relationshipBytes)
      ASSERT_TRUE(list.feedRelationships(piece));
    ASSERT_TRUE(list.finishRelationships());
    const std::vector<quorbel::batch::SheetEntry> sheets = list.sheets();
    ASSERT_EQ(sheets.size(), 2U) << cutShown(workbookPieces);
    EXPECT_EQ(sheets[0].name, "Kunden & Co");
    EXPECT_EQ(sheets[0].part, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheets[1].name, "Zweite");
    EXPECT_EQ(sheets[1].part, "xl/worksheets/sheet2.xml");
  }
}

// ---- A sheet scanned and written back ----

constexpr std::string_view sheetHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
constexpr std::string_view sheetTail = "</worksheet>";

// Input and expected output both pass through here, so the declaration, the root tag and the
// closing tag must come back from the rewrite byte for byte.
std::string sheet(std::string_view body) {
  return std::string(sheetHead) + std::string(body) + std::string(sheetTail);
}

// An answer cell as the rewrite writes it, its reference first.
std::string cell(std::string_view reference, std::string_view text) {
  // The text goes in as it is, so a caller passes it already escaped, such as &lt;w for the label
  // <w.
  return R"(<c r=")" + std::string(reference) + R"(" t="inlineStr"><is><t>)" + std::string(text) +
         "</t></is></c>";
}

// One sheet taken through both passes. The fields after a failed step keep their defaults: a
// refused column leaves output empty, written false and the counts at zero.
struct Labelled {
  SheetScan scan;
  bool scanned = false;
  quorbel::batch::CsvOutcome refusal;
  std::string output;
  bool written = false;
  std::array<std::uint64_t, 4> counts{};
};

// The labels stand in the order of the answers: with these, Otto gets m, Kirsten w and Alex n.
struct Options {
  std::string_view column = "Vorname";
  bool header = true;
  bool scores = false;
  std::string_view labels = "m,w,n";
  quorbel::batch::Naming naming = quorbel::batch::Naming::plain;
};

// Feeds the same pieces twice. The first pass fills the scan, the column is chosen from it, and
// the second pass writes. The answer cells go behind the last used column of the whole sheet,
// which is known only once the last row has been scanned, so one pass could not place them in the
// first row.
Labelled label(const SharedStrings& strings, const std::vector<std::string_view>& pieces,
               const Options& options) {
  Labelled got;
  {
    // The block ends the scanner's life before the scan is used.
    quorbel::batch::XlsxSheet scanner(strings, got.scan);
    bool fed = true;
    for (const std::string_view piece : pieces) fed = fed && scanner.feed(piece);
    got.scanned = fed && scanner.finish();
  }
  if (!got.scanned) return got;
  const SheetSettings settings{options.column, options.header, options.naming};
  // The column may be given by name or, without a header row, by number. When none fits, the
  // reason is left in refusal and nothing is written.
  const std::size_t column = quorbel::batch::sheetColumn(got.scan, settings, got.refusal);
  if (column == quorbel::batch::ColumnChoice::none) return got;
  // Declared before the style and the answers, so the label text outlives them both.
  const std::string list(options.labels);
  CsvStyle style{quorbel::LabelsFrom(list), options.scores};
  const Answers answers = Answers::forCells(style, quorbel::batch::xlsxCells);
  Collected collected;
  // The writer needs the strings and the scan of the first pass unchanged. The number of answer
  // columns has to agree with the style's scores: with a last used column of 2, one answer goes to
  // C, three go to C, D and E.
  quorbel::batch::XlsxSheet writer(strings, got.scan, settings, column, answers,
                                   options.scores ? 3 : 1, collected.out);
  bool fed = true;
  for (const std::string_view piece : pieces) fed = fed && writer.feed(piece);
  got.written = fed && writer.finish();
  // Taken after finish, so that what the writer puts out at the end is included. After a failed
  // write this may be only part of a sheet.
  got.output = collected.flushed();
  got.counts = quorbel::batch::labelCounts(collected.counts);
  return got;
}

// The texts are run together, with the end of each kept as an offset: "Vorname" and "Zahl" give
// "VornameZahl" with the ends 7 and 11. An empty text repeats the end before it.
SharedStrings stringsOf(const std::vector<std::string>& texts) {
  SharedStrings strings;
  for (const std::string& text : texts) {
    strings.text += text;
    strings.ends.push_back(strings.text.size());
  }
  return strings;
}

struct SheetCase {
  std::string what;
  std::string input;  // the sheet's body
  std::string output;
  // The fields of the first row with a value, even when the options say there is no header: that
  // case expects {"Kirsten"}.
  std::vector<std::string> header;
  // Counted from 1, over the whole sheet and not just the header. A formula without a value counts
  // as used; a cell that has only a style does not.
  std::uint64_t lastColumn;
  // Rows missing from the sheet count as empty too. With the header in row 1, names in rows 3 and
  // 9 and nothing else up to there, rows 2 and 4 to 8 give six.
  std::array<std::uint64_t, 4> counts;  // male, female, neither, empty
  Options options = {};
  // 0 when there is none. With one header field and a third row reaching column C, it is 3.
  std::uint64_t wideRow = 0;  // the first row wider than the header
};

TEST(XlsxSheet, ScannedAndWrittenBackWithTheAnswerCells) {
  // The cells name these by index from 0, so <v>2</v> is Kirsten. The blanks around Anna must not
  // keep the name from being recognised.
  const SharedStrings strings = stringsOf({"Vorname", "Zahl", "Kirsten", "Otto", " Anna ", "Alex"});
  // Row 3 has no cell in column B. Its answer still goes to C3, in line with the other rows, and
  // not to the first free place.
  const std::string rowsIn =
      R"(<sheetData><row r="1" spans="1:2"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>42</v></c></row>)"
      R"(<row r="3"><c r="A3" t="s" s="1"><v>3</v></c></row></sheetData>)";
  // In the case with scores, the label m_x0041_ would be read back as mA if written plainly, so
  // its first underscore becomes _x005F_ and the cell holds m_x005F_x0041_. The dimension A1:B3
  // grows by three columns to A1:E3, while the spans attribute stays as it was. Where a styled
  // empty cell already stands in the answer's place, as C2 does, the new cell replaces it, since a
  // row may not hold two cells of one reference; D2 and F2 stay.
  const std::vector<SheetCase> cases = {
      {"shared strings, the dimension widened",
       R"(<dimension ref="A1:B3"/>)" + rowsIn,
       R"(<dimension ref="A1:C3"/><sheetData><row r="1" spans="1:2"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)" +
           cell("C1", "gender") +
           R"(</row><row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>42</v></c>)" +
           cell("C2", "w") + R"(</row><row r="3"><c r="A3" t="s" s="1"><v>3</v></c>)" +
           cell("C3", "m") + "</row></sheetData>",
       {"Vorname", "Zahl"},
       2,
       {1, 1, 0, 0}},
      {"-s: three cells, labels with <&\" escaped, the dimension widened to them",
       R"(<dimension ref="A1:B3"/>)" + rowsIn,
       R"(<dimension ref="A1:E3"/><sheetData><row r="1" spans="1:2"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)" +
           cell("C1", "gender") + cell("D1", "oestrogen") + cell("E1", "testosteron") +
           R"(</row><row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>42</v></c>)" +
           cell("C2", "&lt;w&amp;&quot;") + cell("D2", "6") + cell("E2", "2") +
           R"(</row><row r="3"><c r="A3" t="s" s="1"><v>3</v></c>)" + cell("C3", "m_x005F_x0041_") +
           cell("D3", "0") + cell("E3", "1") + "</row></sheetData>",
       {"Vorname", "Zahl"},
       2,
       {1, 1, 0, 0},
       {.scores = true, .labels = "m_x0041_,<w&\""}},
      {"no r attributes; a row without cells and a gap; the last used column over the whole sheet",
       R"(<sheetData><row><c t="s"><v>0</v></c></row><row/><row><c t="s"><v>2</v></c><c s="3"/><c><f>1+1</f></c></row>)"
       R"(<row r="7" spans="1:3"/><row r="9"><c t="inlineStr"><is><t>Alex</t></is></c></row></sheetData>)",
       R"(<sheetData><row><c t="s"><v>0</v></c>)" + cell("D1", "gender") +
           R"(</row><row/><row><c t="s"><v>2</v></c><c s="3"/><c><f>1+1</f></c>)" +
           cell("D3", "w") +
           R"(</row><row r="7" spans="1:3"/><row r="9"><c t="inlineStr"><is><t>Alex</t></is></c>)" +
           cell("D9", "n") + "</row></sheetData>",
       {"Vorname"},
       3,
       {0, 1, 1, 6},
       {},
       3},
      {"inline strings: rich text, phonetic runs, entities and _x000D_; t=\"str\" and numbers as "
       "written",
       R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><r><t>Vor</t></r><r><rPr><b/></rPr><t>name</t></r>)"
       R"(<rPh><t>x</t></rPh></is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>_x000D_Ki&#x72;sten</t></is></c></row>)"
       R"(<row r="3"><c r="A3" t="str"><f>"Ot"&amp;"to"</f><v>O&#116;to</v></c></row><row r="4"><c r="A4"><v>1.5</v></c></row></sheetData>)",
       R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><r><t>Vor</t></r><r><rPr><b/></rPr><t>name</t></r>)"
       R"(<rPh><t>x</t></rPh></is></c>)" +
           cell("B1", "gender") +
           R"(</row><row r="2"><c r="A2" t="inlineStr"><is><t>_x000D_Ki&#x72;sten</t></is></c>)" +
           cell("B2", "w") +
           R"(</row><row r="3"><c r="A3" t="str"><f>"Ot"&amp;"to"</f><v>O&#116;to</v></c>)" +
           cell("B3", "m") + R"(</row><row r="4"><c r="A4"><v>1.5</v></c>)" + cell("B4", "n") +
           "</row></sheetData>",
       {"Vorname"},
       1,
       {1, 1, 1, 0}},
      {"empty styled cells: before the header do not count; past the last used column, one gives "
       "way",
       R"(<sheetData><row r="1"><c r="A1" s="2"/></row><row r="2"><c r="A2" t="s"><v>0</v></c><c r="C2" s="1"/><c r="D2" s="1"></c><c r="F2" s="1"/></row>)"
       R"(<row r="3"><c r="A3" t="s"><v>4</v></c><c r="B3"><v>7</v></c></row><row r="4"><c r="A4" s="1"/></row></sheetData>)",
       R"(<sheetData><row r="1"><c r="A1" s="2"/></row><row r="2"><c r="A2" t="s"><v>0</v></c>)" +
           cell("C2", "gender") +
           R"(<c r="D2" s="1"></c><c r="F2" s="1"/></row><row r="3"><c r="A3" t="s"><v>4</v></c><c r="B3"><v>7</v></c>)" +
           cell("C3", "w") + R"(</row><row r="4"><c r="A4" s="1"/></row></sheetData>)",
       {"Vorname"},
       2,
       {0, 1, 0, 0},
       {.column = "vorname", .naming = quorbel::batch::Naming::folded},
       3},
      {"a shared-string name cell without a value (empty, or a comment only): no name",
       R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"/></row>)"
       R"(<row r="3"><c r="A3" t="s"><!-- 2 --></c></row><row r="4"><c r="A4" t="s"><v>2</v></c></row></sheetData>)",
       R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>)" + cell("B1", "gender") +
           R"(</row><row r="2"><c r="A2" t="s"/></row><row r="3"><c r="A3" t="s"><!-- 2 --></c></row>)"
           R"(<row r="4"><c r="A4" t="s"><v>2</v></c>)" +
           cell("B4", "w") + "</row></sheetData>",
       {"Vorname"},
       1,
       {0, 1, 0, 2}},
      {"a phonetic run deeper than an inline string's runs: the next cells' text still read",
       R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><r><t>Vorname</t><x><rPh><t>y</t></rPh></x></r></is></c></row>)"
       R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Kirsten</t></is></c></row></sheetData>)",
       R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><r><t>Vorname</t><x><rPh><t>y</t></rPh></x></r></is></c>)" +
           cell("B1", "gender") +
           R"(</row><row r="2"><c r="A2" t="inlineStr"><is><t>Kirsten</t></is></c>)" +
           cell("B2", "w") + "</row></sheetData>",
       {"Vorname"},
       1,
       {0, 1, 0, 0}},
      {"no header row: every row answered by the column's number",
       R"(<sheetData><row r="2"><c r="A2" t="s"><v>2</v></c></row><row r="3" s="1" customFormat="1"/></sheetData>)",
       R"(<sheetData><row r="2"><c r="A2" t="s"><v>2</v></c>)" + cell("B2", "w") +
           R"(</row><row r="3" s="1" customFormat="1"/></sheetData>)",
       {"Kirsten"},
       1,
       {0, 1, 0, 1},
       {.column = "1", .header = false}},
  };
  for (const SheetCase& test : cases) {
    const std::string input = sheet(test.input);
    const std::string expected = sheet(test.output);
    // Each way of cutting must give the same bytes, so no result may depend on where a piece ends.
    for (const auto& pieces : cuts(input)) {
      const Labelled got = label(strings, pieces, test.options);
      const std::string where = test.what + ", " + cutShown(pieces);
      // Stops here on failure, because the comparisons below would only repeat that the scan is
      // incomplete.
      ASSERT_TRUE(got.scanned) << where;
      EXPECT_EQ(got.scan.headerFields, test.header) << where;
      EXPECT_EQ(got.scan.lastColumn, test.lastColumn) << where;
      EXPECT_EQ(got.scan.wideRow, test.wideRow) << where;
      ASSERT_TRUE(got.written) << where;
      // Compared as a whole: besides the answer cells and the dimension, the styles, formulas,
      // entities and comments must return exactly as they were written.
      EXPECT_EQ(got.output, expected) << where;
      EXPECT_EQ(got.counts, test.counts) << where;
    }
  }
}

TEST(XlsxSheet, RefusedWithTheCsvReadersWords) {
  const SharedStrings strings = stringsOf({"Vorname"});
  struct Case {
    std::string body;
    Options options;
    quorbel::batch::CsvProblem problem;
  };
  // A sheet whose single cell has only a style is as empty as one without rows. Without a header
  // row "Vorname" is no column number, so it is refused although the first cell holds that very
  // text.
  const std::vector<Case> cases = {
      {"<sheetData/>", {}, quorbel::batch::CsvProblem::emptyFile},
      {R"(<sheetData><row r="1"><c r="A1" s="1"/></row></sheetData>)",
       {},
       quorbel::batch::CsvProblem::emptyFile},
      {R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>)",
       {.column = "Name"},
       quorbel::batch::CsvProblem::noSuchColumn},
      {R"(<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>)",
       {.column = "Vorname", .header = false},
       quorbel::batch::CsvProblem::noSuchColumn},
  };
  for (const Case& test : cases) {
    const std::string input = sheet(test.body);
    const Labelled got = label(strings, {input}, test.options);
    // The scan has to succeed: these sheets are well-formed, and the refusal comes from the choice
    // of the column.
    ASSERT_TRUE(got.scanned) << test.body;
    EXPECT_FALSE(got.written) << test.body;
    EXPECT_EQ(got.refusal.problem, test.problem) << test.body;
  }
  // Not a sheet, or not well-formed.
  for (const std::string_view xml :
       {std::string_view(
            "<worksheet><sheetData><row><c t=\"s\"><v>3</v></c></row></sheetData></worksheet>"),
        std::string_view("<workbook><sheetData/></workbook>"),
        std::string_view("<worksheet></worksheet>"),
        std::string_view("<worksheet><sheetData></worksheet>"),
        // Cells or rows out of order, or twice.
        std::string_view(R"(<worksheet><sheetData><row><c r="B1"><v>1</v></c><c r="A1" t="s">)"
                         R"(<v>0</v></c></row></sheetData></worksheet>)"),
        std::string_view(R"(<worksheet><sheetData><row><c r="A1"><v>1</v></c><c r="A1"><v>2</v>)"
                         R"(</c></row></sheetData></worksheet>)"),
        std::string_view(R"(<worksheet><sheetData><row r="2"><c><v>1</v></c></row><row r="1"><c>)"
                         R"(<v>2</v></c></row></sheetData></worksheet>)"),
        std::string_view(
            R"(<worksheet><sheetData><row r="2"/><row r="2"/></sheetData></worksheet>)"),
        std::string_view("")}) {
    // These fail in the first pass, before a column is chosen. The first asks for shared string 3
    // where the table has index 0 alone. Rows and cells must come in rising order, so B1 before A1
    // is refused, and so is a second row 2. Empty input has no root element.
    const Labelled got = label(strings, {xml}, {});
    EXPECT_FALSE(got.scanned) << xml;
  }
}

}  // namespace

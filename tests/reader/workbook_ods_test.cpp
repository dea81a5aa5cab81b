// SPDX-License-Identifier: MIT
// An .ods content.xml scanned for every sheet and written back with the answer cells in the
// chosen sheet, in pieces of every size: repeated rows and columns, covered cells, a cell's
// paragraphs and its text:s, text:tab and text:line-break, and the other sheet left as it is.
#include "quorbel/reader/workbook_ods.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/column_choice.hpp"
#include "quorbel/reader/workbook.hpp"
#include "reader_cases.hpp"

namespace {

using quorbel::batch::SheetScan;
using quorbel::batch::SheetSettings;

// Declares the office, table and text prefixes that the sheets use, and leaves its elements open
// for the tail to close. A sheet must therefore stand between the two.
constexpr std::string_view head =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    "\n"
    R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(office:version="1.3"><office:body><office:spreadsheet>)";
constexpr std::string_view tail = "</office:spreadsheet></office:body></office:document-content>";

// It has a Vorname column and a name of its own, so a writer that took the wrong sheet would add
// an answer here and change the output.
constexpr std::string_view firstSheet =
    R"(<table:table table:name="Erste"><table:table-column/><table:table-row><table:table-cell office:value-type="string"><text:p>Vorname</text:p></table:table-cell></table:table-row>)"
    R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Kirsten</text:p></table:table-cell></table:table-row></table:table>)";

// The text goes in as it stands, so a caller must escape markup itself. The expected answer cells
// are built with it too, which fixes their form: a string cell with a single paragraph.
std::string stringCell(std::string_view text) {
  return R"(<table:table-cell office:value-type="string"><text:p>)" + std::string(text) +
         "</text:p></table:table-cell>";
}

// Asks the library for the label, so the expected output follows its scoring and holds no guess
// for the unusual names.
std::string labelOf(std::string_view name) {
  return std::string(quorbel::LabelFor(quorbel::defaultLabels, quorbel::ScoreName(name)));
}

// The two flags tell how far a run came: a run that stops early leaves the later members empty or
// false.
struct Labelled {
  std::vector<SheetScan> scans;
  bool scanned = false;
  std::string output;
  bool written = false;
  std::array<std::uint64_t, 4> counts{};
};

// Takes the two passes a workbook needs. The first scans every sheet into got.scans, and the
// second reads the same pieces again and writes them out with the answers, placed by what the scan
// found.
Labelled label(const std::vector<std::string_view>& pieces, std::size_t sheet,
               const SheetSettings& settings, bool scores, std::string_view labels) {
  Labelled got;
  {
    // The scanner fills got.scans and lives only in this block, so it is gone before the scans are
    // read and handed to the writer.
    quorbel::batch::OdsContent scanner(got.scans);
    bool fed = true;
    // Once a piece is refused, the && keeps the later ones from being fed and finish from being
    // called.
    for (const std::string_view piece : pieces) fed = fed && scanner.feed(piece);
    got.scanned = fed && scanner.finish();
  }
  // A sheet number past the last one ends the run here, before it is used as an index.
  if (!got.scanned || sheet >= got.scans.size()) return got;
  quorbel::batch::CsvOutcome refusal;
  const std::size_t column = quorbel::batch::sheetColumn(got.scans[sheet], settings, refusal);
  // If the settings match no column, written stays false while scanned is true.
  if (column == quorbel::batch::ColumnChoice::none) return got;
  // A named string keeps the bytes of the labels alive until the function returns, past the last
  // use of the style and the answers.
  const std::string list(labels);
  const quorbel::batch::CsvStyle style{quorbel::LabelsFrom(list), scores};
  const auto answers = quorbel::batch::Answers::forCells(style, quorbel::batch::odsCells);
  Collected collected;
  // The number is that of the answer columns: the label alone, or the label and two scores.
  quorbel::batch::OdsContent writer(got.scans, sheet, settings, column, answers, scores ? 3 : 1,
                                    collected.out);
  bool fed = true;
  for (const std::string_view piece : pieces) fed = fed && writer.feed(piece);
  got.written = fed && writer.finish();
  // Read only after finish, so that the end of the document is in it.
  got.output = collected.flushed();
  got.counts = quorbel::batch::labelCounts(collected.counts);
  return got;
}

TEST(OdsContent, EverySheetScannedAndTheChosenOneWrittenBack) {
  // Row 5 as a name: text:s with a count of 2 and the literal blank give three spaces, the second
  // paragraph starts after a LF, and text:tab gives the tab.
  const std::string name5 = "Anna   Maria\n\tzwei";
  // Row 7 as a name: the literal blank at the paragraph's start is dropped, the entities are
  // decoded, and text:s leaves a blank at the end.
  const std::string name7 = "<Alex> ";
  // Row 2 holds an "x" in column 3, so the sheet's data is three columns wide although the header
  // names two. The long repeated runs after the header and the last name hold no text and must not
  // widen or lengthen it.
  const std::string sheet =
      R"(<table:table table:name="Kunden &amp; Co" table:style-name="ta1"><table:table-column table:number-columns-repeated="1024"/>)"
      R"(<table:table-header-rows><table:table-row table:style-name="ro1">)" +
      stringCell("Nr") + stringCell("Vorname") +
      R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="1022"/></table:table-row></table:table-header-rows>)"
      R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p>Kir<text:span text:style-name="T1">sten</text:span></text:p>)"
      R"(<office:annotation><text:p>Ute</text:p></office:annotation></table:table-cell>)" +
      stringCell("x") + "</table:table-row>" +
      R"(<table:table-row table:number-rows-repeated="2"><table:table-cell/>)" +
      stringCell("Otto") + "</table:table-row>" +
      R"(<table:table-row><table:covered-table-cell/><table:table-cell office:value-type="string"><text:p>Anna<text:s text:c="2"/> Maria</text:p>)"
      R"(<text:p><text:tab/>zwei</text:p></table:table-cell><table:table-cell table:number-columns-repeated="3"/></table:table-row>)"
      R"(<table:table-row><table:table-cell table:number-columns-repeated="3"/></table:table-row>)"
      R"(<table:table-row><table:table-cell/><table:table-cell office:value-type="string"><text:p> &lt;Alex&gt;<text:s/></text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048568"><table:table-cell table:number-columns-repeated="1024"/></table:table-row></table:table>)";
  // The answers go to column 4. The header's run of 1022 empty cells is split into 1, the new cell
  // and 1020, and row 5's run of 3 into 1, the answer and 1. Shorter rows get an empty cell before
  // the answer. The note "Ute" is no part of Kirsten's name, the repeated Otto row gets one cell
  // for both rows, and row 6 is left as it is.
  const std::string expectedSheet =
      R"(<table:table table:name="Kunden &amp; Co" table:style-name="ta1"><table:table-column table:number-columns-repeated="1024"/>)"
      R"(<table:table-header-rows><table:table-row table:style-name="ro1">)" +
      stringCell("Nr") + stringCell("Vorname") +
      R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="1"/>)" +
      stringCell("gender") +
      R"(<table:table-cell table:style-name="ce1" table:number-columns-repeated="1020"/></table:table-row></table:table-header-rows>)"
      R"(<table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>)"
      R"(<table:table-cell office:value-type="string"><text:p>Kir<text:span text:style-name="T1">sten</text:span></text:p>)"
      R"(<office:annotation><text:p>Ute</text:p></office:annotation></table:table-cell>)" +
      stringCell("x") + stringCell("w") + "</table:table-row>" +
      R"(<table:table-row table:number-rows-repeated="2"><table:table-cell/>)" +
      stringCell("Otto") + "<table:table-cell/>" + stringCell("m") + "</table:table-row>" +
      R"(<table:table-row><table:covered-table-cell/><table:table-cell office:value-type="string"><text:p>Anna<text:s text:c="2"/> Maria</text:p>)"
      R"(<text:p><text:tab/>zwei</text:p></table:table-cell><table:table-cell table:number-columns-repeated="1"/>)" +
      stringCell(labelOf(name5)) +
      R"(<table:table-cell table:number-columns-repeated="1"/></table:table-row>)"
      R"(<table:table-row><table:table-cell table:number-columns-repeated="3"/></table:table-row>)"
      R"(<table:table-row><table:table-cell/><table:table-cell office:value-type="string"><text:p> &lt;Alex&gt;<text:s/></text:p></table:table-cell>)"
      R"(<table:table-cell/>)" +
      stringCell(labelOf(name7)) + "</table:table-row>" +
      R"(<table:table-row table:number-rows-repeated="1048568"><table:table-cell table:number-columns-repeated="1024"/></table:table-row></table:table>)";
  const std::string input = std::string(head) + std::string(firstSheet) + sheet + std::string(tail);
  const std::string expected =
      std::string(head) + std::string(firstSheet) + expectedSheet + std::string(tail);
  // Kirsten is the one "w". The 1 in the last slot is row 6, which has no name and is counted as
  // empty although no cell is written for it. The empty rows after row 7 are not counted.
  std::array<std::uint64_t, 4> counts{0, 1, 0, 1};
  counts[0] += 2;  // Otto, twice
  ++counts[static_cast<std::size_t>(quorbel::LabelPosition(quorbel::ScoreName(name5)))];
  ++counts[static_cast<std::size_t>(quorbel::LabelPosition(quorbel::ScoreName(name7)))];
  // An input of n bytes is run n + 1 times: whole, byte by byte, and with one cut at each of the n
  // - 1 inner places, so tags, entities and attribute values are all cut somewhere.
  for (const auto& pieces : cuts(input)) {
    const Labelled got = label(pieces, 1, {.column = "Vorname"}, false, "m,w,n");
    const std::string where = cutShown(pieces);
    ASSERT_TRUE(got.scanned) << where;
    ASSERT_EQ(got.scans.size(), 2U) << where;
    EXPECT_EQ(got.scans[0].name, "Erste");
    EXPECT_EQ(got.scans[1].name, "Kunden & Co");
    // The 1022 empty cells after Vorname are not among the header's fields.
    EXPECT_EQ(got.scans[1].headerFields, (std::vector<std::string>{"Nr", "Vorname"})) << where;
    EXPECT_EQ(got.scans[1].headerRow, 1U);
    EXPECT_EQ(got.scans[1].lastColumn, 3U) << where;
    EXPECT_EQ(got.scans[1].lastRow, 7U) << where;
    // Row 2 is the first with more columns than the header's two, and it has three.
    EXPECT_EQ(got.scans[1].wideRow, 2U) << where;
    EXPECT_EQ(got.scans[1].wideColumns, 3U) << where;
    ASSERT_TRUE(got.written) << where;
    EXPECT_EQ(got.output, expected) << where;
    EXPECT_EQ(got.counts, counts) << where;
  }
}

TEST(OdsContent, ScoresAndLabelsWithWhiteSpaceAndMarkup) {
  const std::string input =
      std::string(head) + R"(<table:table table:name="S"><table:table-row>)" +
      stringCell("Vorname") + R"(</table:table-row><table:table-row>)" + stringCell("Kirsten") +
      R"(<table:table-cell table:number-columns-repeated="2"/></table:table-row></table:table>)" +
      std::string(tail);
  // The data ends at column 1, so the answers take columns 2 to 4. Kirsten's two empty cells give
  // way to the label and the first score, and the second score is added after them, which leaves
  // no repeated run.
  const std::string expected =
      std::string(head) + R"(<table:table table:name="S"><table:table-row>)" +
      stringCell("Vorname") + stringCell("gender") + stringCell("oestrogen") +
      stringCell("testosteron") + R"(</table:table-row><table:table-row>)" + stringCell("Kirsten") +
      stringCell("<text:s/> w&lt;&amp;<text:tab/>&quot;") + stringCell("6") + stringCell("2") +
      R"(</table:table-row></table:table>)" + std::string(tail);
  for (const auto& pieces : cuts(input)) {
    // The second label starts with two blanks and holds markup and a tab. The first blank is
    // written as text:s, since a literal one at a paragraph's start would be dropped on reading,
    // and the tab as text:tab.
    const Labelled got = label(pieces, 0, {.column = "1"}, true, "m,  w<&\t\"");
    ASSERT_TRUE(got.written) << cutShown(pieces);
    EXPECT_EQ(got.output, expected) << cutShown(pieces);
  }
}

TEST(OdsManifest, EncryptionIsSeen) {
  const std::string plain =
      R"(<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
      R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>)";
  std::string encrypted = plain;
  // The offset 9 is the length of the searched text with its closing quote, so the insertion lands
  // just before the slash that closes the content.xml entry.
  encrypted.insert(
      encrypted.find("text/xml\"") + 9,
      R"(><manifest:encryption-data manifest:checksum-type="SHA1/1K"/></manifest:file-entry)");
  // The entry now has a closing tag of its own, so the slash left over from its short form is
  // removed to keep the XML well-formed.
  encrypted.erase(encrypted.find("/></manifest:manifest"), 1);
  for (const auto& [xml, expected] : {std::pair{plain, false}, std::pair{encrypted, true}}) {
    for (const auto& pieces : cuts(xml)) {
      quorbel::batch::OdsManifest manifest;
      for (const std::string_view piece : pieces) ASSERT_TRUE(manifest.feed(piece)) << xml;
      ASSERT_TRUE(manifest.finish()) << xml;
      EXPECT_EQ(manifest.encrypted(), expected) << xml;
    }
  }
  // Not well-formed before the encryption data (text outside the root, a second root): refused
  // the same however it is cut, and nothing after the fault is seen.
  for (const std::string xml : {"x<manifest:encryption-data/>", "<a/><manifest:encryption-data/>",
                                "<a/> x <manifest:encryption-data/>"}) {
    for (const auto& pieces : cuts(xml)) {
      quorbel::batch::OdsManifest manifest;
      // A fault may show in any piece or only at finish, depending on the cut, so a refusal from
      // either counts.
      bool fed = true;
      for (const std::string_view piece : pieces) fed = fed && manifest.feed(piece);
      EXPECT_FALSE(fed && manifest.finish()) << xml << ", " << cutShown(pieces);
      EXPECT_FALSE(manifest.encrypted()) << xml << ", " << cutShown(pieces);
    }
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// An OpenDocument spreadsheet's (.ods) content.xml, which holds every sheet (table:table),
// streamed in pieces of any size: scanned for all its sheets at once (their names, header rows
// and last used columns), then written back with the answer cells added to the chosen sheet
// after its last used column. Repeated columns and rows (table:number-columns-repeated,
// table:number-rows-repeated) count as many times as they repeat; a cell's text is its
// paragraphs joined by LF, with text:s, text:tab and text:line-break expanded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/workbook.hpp"
#include "quorbel/reader/xml_stream.hpp"

namespace quorbel::batch {

class OdsContent {
 public:
  // A scan: one SheetScan for each sheet, in order.
  explicit OdsContent(std::vector<SheetScan>& scans);
  // A rewrite of the sheet numbered `sheet` (from 0) of the scanned content; the answers are
  // Answers::forCells(style, odsCells).
  OdsContent(const std::vector<SheetScan>& scans, std::size_t sheet, const SheetSettings& settings,
             std::size_t nameColumn, const Answers& answers, std::size_t answerCells,
             OutputBuffer& out);
  OdsContent(const OdsContent&) = delete;
  OdsContent& operator=(const OdsContent&) = delete;
  OdsContent(OdsContent&&) = delete;
  OdsContent& operator=(OdsContent&&) = delete;
  ~OdsContent() = default;

  bool feed(std::string_view piece);
  bool finish();

  void text(std::string_view raw);
  void tag(const XmlTag& tag);

 private:
  void startTable(const XmlTag& tag);
  void startRow(const XmlTag& tag);
  void endRow(const XmlTag& tag);
  void startCell(const XmlTag& tag);
  void endCell();
  void paragraphText(std::string_view decoded);
  void add(std::string_view text);
  void writeAnswer();
  [[nodiscard]] bool getsCells() const noexcept;
  // The rows of the current row element among the rows answered: from, count.
  [[nodiscard]] std::uint64_t dataRows() const noexcept;

  std::vector<SheetScan>* scans_ = nullptr;
  const std::vector<SheetScan>* scanned_ = nullptr;
  std::size_t sheet_ = 0;  // a rewrite's
  bool header_ = true;
  std::uint64_t nameColumn_ = 0;  // from 0
  const Answers* answers_ = nullptr;
  std::uint64_t answerCells_ = 1;
  OutputBuffer* out_ = nullptr;
  XmlStream<OdsContent> stream_;
  XmlTextDecoder decoder_;
  bool broken_ = false;

  std::size_t tables_ = 0;      // sheets begun
  std::size_t tableDepth_ = 0;  // 0: outside a sheet
  bool chosen_ = false;         // in the sheet a scan fills, or the one a rewrite writes
  SheetScan* scan_ = nullptr;   // the current sheet's, in a scan
  std::uint64_t nextRow_ = 0;   // from 0
  bool inRow_ = false;
  std::size_t rowDepth_ = 0;
  std::string rowPrefix_;  // the row's namespace prefix with its colon, for cells written
  std::uint64_t rowStart_ = 0;
  std::uint64_t rowRepeat_ = 1;
  bool rowUsed_ = false;
  bool answered_ = false;
  std::uint64_t consume_ = 0;  // empty columns past the answer cells still to give way
  std::uint64_t nextColumn_ = 0;
  // The current cell.
  bool inCell_ = false;
  std::uint64_t cellStart_ = 0;
  std::uint64_t cellRepeat_ = 1;
  bool cellUsed_ = false;
  bool wanted_ = false;
  std::size_t paragraphs_ = 0;
  std::size_t inParagraph_ = 0;  // the depth of the cell's paragraph (0: none)
  std::size_t skipped_ = 0;      // the depth of a note inside it (0: none)
  bool spaceBefore_ = true;      // white space is collapsed after white space
  std::string cellText_;
  std::vector<std::pair<std::uint64_t, std::string>> rowTexts_;  // a scan's, by column
  std::uint64_t rowWidth_ = 0;                                   // past the row's last used column
  PiecedName name_{Naming::plain};
  std::size_t nameIndex_ = noNameIndex;
  std::string written_;
};

// How the answer cells are written in content.xml: string cells with one paragraph.
extern const CellMarkup odsCells;

// META-INF/manifest.xml: whether the spreadsheet is encrypted (an entry has
// manifest:encryption-data), as it streams in.
class OdsManifest {
 public:
  OdsManifest() : stream_(*this, nullptr) {}
  OdsManifest(const OdsManifest&) = delete;
  OdsManifest& operator=(const OdsManifest&) = delete;
  OdsManifest(OdsManifest&&) = delete;
  OdsManifest& operator=(OdsManifest&&) = delete;
  ~OdsManifest() = default;
  bool feed(std::string_view piece) { return stream_.feed(piece); }
  [[nodiscard]] bool finish() const { return stream_.finish(); }
  [[nodiscard]] bool encrypted() const noexcept { return encrypted_; }
  void text(std::string_view /*raw*/) noexcept {}
  void tag(const XmlTag& tag) noexcept {
    if (xmlLocalName(tag.name) == "encryption-data") encrypted_ = true;
  }

 private:
  XmlStream<OdsManifest> stream_;
  bool encrypted_ = false;
};

}  // namespace quorbel::batch

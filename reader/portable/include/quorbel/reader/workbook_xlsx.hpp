// SPDX-License-Identifier: MIT
// The parts of an Office Open XML workbook (.xlsx) that the page reads, each streamed in pieces
// of any size: the sheet list (xl/workbook.xml and its relationships), the shared strings
// (xl/sharedStrings.xml), and a sheet's part, scanned (XlsxSheetScan) and then written back
// with the answer cells after its last used column (XlsxSheetWriter). Nothing holds a sheet
// whole: a row's header texts while the header is looked for, and a name's last bytes.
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

// xl/workbook.xml's sheets (their names and relationship ids), then xl/_rels/workbook.xml.rels
// (each id's part); sheets() pairs them, worksheets only, in the workbook's order.
class XlsxSheetList {
 public:
  XlsxSheetList() : workbook_(*this, nullptr), relationships_(*this, nullptr) {}
  XlsxSheetList(const XlsxSheetList&) = delete;
  XlsxSheetList& operator=(const XlsxSheetList&) = delete;
  XlsxSheetList(XlsxSheetList&&) = delete;
  XlsxSheetList& operator=(XlsxSheetList&&) = delete;
  ~XlsxSheetList() = default;

  // false once the part is not well-formed.
  bool feedWorkbook(std::string_view piece) { return workbook_.feed(piece); }
  [[nodiscard]] bool finishWorkbook() const { return workbook_.finish() && !broken_; }
  bool feedRelationships(std::string_view piece) {
    inRelationships_ = true;
    return relationships_.feed(piece);
  }
  [[nodiscard]] bool finishRelationships() const { return relationships_.finish() && !broken_; }
  [[nodiscard]] std::vector<SheetEntry> sheets() const;

  // The tokenizer's handler.
  void text(std::string_view /*raw*/) noexcept {}
  void tag(const XmlTag& tag);

 private:
  struct Named {
    std::string name;
    std::string id;
  };
  struct Relationship {
    std::string id;
    std::string target;
    bool worksheet = false;
  };
  XmlStream<XlsxSheetList> workbook_;
  XmlStream<XlsxSheetList> relationships_;
  bool inRelationships_ = false;
  bool broken_ = false;
  std::vector<Named> named_;
  std::vector<Relationship> relationships;
};

// The shared strings, compact: every string's bytes in one buffer, and where each ends.
struct SharedStrings {
  std::string text;
  std::vector<std::size_t> ends;
  [[nodiscard]] std::size_t size() const noexcept { return ends.size(); }
  [[nodiscard]] std::string_view at(std::size_t index) const noexcept {
    const std::size_t begin = index == 0 ? 0 : ends[index - 1];
    return std::string_view(text).substr(begin, ends[index] - begin);
  }
};

// Reads xl/sharedStrings.xml into `strings`: each item's text (a rich text's runs joined, its
// phonetic runs left out), entities and _xHHHH_ escapes decoded.
class SharedStringsReader {
 public:
  explicit SharedStringsReader(SharedStrings& strings)
      : strings_(strings), stream_(*this, nullptr) {}
  SharedStringsReader(const SharedStringsReader&) = delete;
  SharedStringsReader& operator=(const SharedStringsReader&) = delete;
  SharedStringsReader(SharedStringsReader&&) = delete;
  SharedStringsReader& operator=(SharedStringsReader&&) = delete;
  ~SharedStringsReader() = default;

  bool feed(std::string_view piece) { return stream_.feed(piece) && decoder_.known(); }
  [[nodiscard]] bool finish() const { return stream_.finish() && decoder_.good(); }

  void text(std::string_view raw);
  void tag(const XmlTag& tag);

 private:
  SharedStrings& strings_;
  XmlStream<SharedStringsReader> stream_;
  XmlTextDecoder decoder_;
  XlsxEscapeDecoder escapes_;
  bool inItem_ = false;
  bool inText_ = false;
  std::size_t phonetic_ = 0;  // inside an rPh: its text is not the string's
};

// A sheet's part read, to scan it or to write it back: the walk over its rows and cells is
// one, what it does at each is the mode's.
class XlsxSheet {
 public:
  // A scan: fills `scan`.
  XlsxSheet(const SharedStrings& strings, SheetScan& scan);
  // A rewrite of the scanned sheet: the answers are Answers::forCells(style, xlsxCells) for
  // the settings' style, the name column as sheetColumn() chose it.
  XlsxSheet(const SharedStrings& strings, const SheetScan& scan, const SheetSettings& settings,
            std::size_t nameColumn, const Answers& answers, std::size_t answerCells,
            OutputBuffer& out);
  XlsxSheet(const XlsxSheet&) = delete;
  XlsxSheet& operator=(const XlsxSheet&) = delete;
  XlsxSheet(XlsxSheet&&) = delete;
  XlsxSheet& operator=(XlsxSheet&&) = delete;
  ~XlsxSheet() = default;

  // false once the part is not well-formed (or not a sheet's).
  bool feed(std::string_view piece);
  bool finish();

  void text(std::string_view raw);
  void tag(const XmlTag& tag);

 private:
  void startRow(const XmlTag& tag);
  void endRow();
  void startCell(const XmlTag& tag);
  void endCell();
  void value(std::string_view decoded);
  // The answer cells of this row, before the current tag.
  void writeAnswer();
  void widenDimension(const XmlTag& tag);
  void countRows(std::uint64_t through) noexcept;

  const SharedStrings& strings_;
  SheetScan* scan_ = nullptr;           // a scan's
  const SheetScan* scanned_ = nullptr;  // a rewrite's
  bool header_ = true;
  std::size_t nameColumn_ = 0;  // from 1; 0: none
  const Answers* answers_ = nullptr;
  std::size_t answerCells_ = 1;
  OutputBuffer* out_ = nullptr;
  XmlStream<XlsxSheet> stream_;
  XmlTextDecoder decoder_;
  XlsxEscapeDecoder escapes_;
  bool broken_ = false;

  bool inSheetData_ = false;
  bool seenSheetData_ = false;
  std::uint64_t row_ = 0;  // the current row's number
  bool inRow_ = false;
  bool rowUsed_ = false;
  std::uint64_t rowWidth_ = 0;  // the row's last used column
  bool answered_ = false;       // the row's answer cells are written
  std::uint64_t counted_ = 0;   // the rows answered or counted so far, through this one
  // The current cell: its column, whether it holds a value, whether its text is wanted and
  // where it goes.
  std::uint64_t column_ = 0;
  bool inCell_ = false;
  bool cellUsed_ = false;
  bool dropping_ = false;
  enum class CellType : std::uint8_t { shared, inlineString, other };
  CellType type_ = CellType::other;
  bool wanted_ = false;
  bool inValue_ = false;   // <v>
  bool inInline_ = false;  // <is>
  bool inText_ = false;    // <t> of an inline string
  std::size_t phonetic_ = 0;
  std::string cellText_;  // a header cell's text, or a shared string's index
  // A scan's row, while no header is found: each used cell's column and text.
  std::vector<std::pair<std::uint64_t, std::string>> rowTexts_;
  PiecedName name_{Naming::plain};
  std::size_t nameIndex_ = noNameIndex;
  std::string written_;  // the bytes of a tag or cell written in place of others
};

// How the answer cells are written in a sheet's part: inline strings, so that the shared
// strings stay as they are; each one's reference is written into it.
extern const CellMarkup xlsxCells;

}  // namespace quorbel::batch

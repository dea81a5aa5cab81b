// SPDX-License-Identifier: MIT
// What the workbook readers (.xlsx: workbook_xlsx.hpp, .ods: workbook_ods.hpp) share: a sheet's
// scan (its header row, its last used column and row), the column choice over that header as
// the CSV reader makes it, how a workbook is refused, and cell references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/naming.hpp"

namespace quorbel::batch {

// Why a workbook is not read.
enum class WorkbookFault : std::uint8_t {
  none,
  encrypted,    // a password-protected workbook
  oldWorkbook,  // an old binary .xls
  otherOle,     // an OLE file that is neither
  missingPart,  // the zip lacks a part that the format has (`part`)
  notInflated,  // a part fails to inflate
  illFormed,    // a part is not well-formed XML, or not what the format has there
  noSheet,      // no sheet to read
};

// A sheet as the workbook lists it: its name and the zip entry of its XML (.ods: content.xml).
struct SheetEntry {
  std::string name;
  std::string part;
};

// What a scan found in a sheet: the header row (the first row with a value, rows counted from
// 1; 0: none) and its fields, from the first column to its last with a value; the last used
// column (1 for A; 0: none) and row over the whole sheet. A cell with a value or a formula
// counts; an empty styled cell does not.
struct SheetScan {
  std::string name;
  std::uint64_t headerRow = 0;
  std::vector<std::string> headerFields;
  std::uint64_t lastColumn = 0;
  std::uint64_t lastRow = 0;
  // The first row after the header with a value past the header's last field (0: none), and
  // its last used column, as the CSV reader notes a record wider than the header.
  std::uint64_t wideRow = 0;
  std::uint64_t wideColumns = 0;
  // Notes the row if it is the first wider than the header.
  void noteWidth(std::uint64_t row, std::uint64_t columns) noexcept {
    if (wideRow == 0 && headerRow != 0 && row > headerRow && columns > headerFields.size()) {
      wideRow = row;
      wideColumns = columns;
    }
  }
};

// How a sheet is read and written back, beside the answers' style.
struct SheetSettings {
  std::string_view column;  // as -c takes it
  bool header = true;       // false: --no-header, the column is a number
  Naming naming = Naming::plain;
};

// The name column (counted from 0) that the column picks in the scanned sheet, as the CSV
// reader picks it in a header; ColumnChoice::none when there is none, and then `refusal` says
// why as the CSV reader's outcome would (no header row, or no such column).
std::size_t sheetColumn(const SheetScan& scan, const SheetSettings& settings, CsvOutcome& refusal);

// The rows that get an answer: from the row after the header (or the first, without one) to
// the sheet's last row with a value.
constexpr std::uint64_t firstDataRow(const SheetScan& scan, bool header) noexcept {
  return header ? scan.headerRow + 1 : 1;
}

// The most columns a sheet has (XFD in a reference).
inline constexpr std::uint64_t maxSheetColumns = 16384;
// The most rows a sheet is taken to have (more than any spreadsheet program writes), and the
// most that an .ods row or cell is taken to repeat.
inline constexpr std::uint64_t maxSheetRows = std::uint64_t{1} << 24;

// A column's letters (1: A, 27: AA), appended.
void appendColumnLetters(std::string& out, std::uint64_t column);

// A cell reference such as "AB12": its column (1 for A, at most maxSheetColumns) and row, 0
// for a part it lacks or that is not well-formed.
struct CellReference {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
};
CellReference cellReference(std::string_view reference) noexcept;

// Digits only, as a number (0: none or not digits).
std::uint64_t decimalNumber(std::string_view digits) noexcept;

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
#include "quorbel/reader/workbook.hpp"

#include <algorithm>
#include <array>

#include "quorbel/reader/column_choice.hpp"

namespace quorbel::batch {

// Returns a zero-based index, or ColumnChoice::none with the reason in refusal. Without a header
// the setting has to be a number counted from 1, so column 3 gives index 2.
std::size_t sheetColumn(const SheetScan& scan, const SheetSettings& settings, CsvOutcome& refusal) {
  refusal = {};
  if (!settings.header) {
    const std::uint64_t number = columnNumber(settings.column);
    if (number >= 1) return static_cast<std::size_t>(number - 1);
    refusal.problem = CsvProblem::noSuchColumn;
    return ColumnChoice::none;
  }
  if (scan.headerRow == 0) {
    refusal.problem = CsvProblem::emptyFile;
    return ColumnChoice::none;
  }
  ColumnChoice choice(settings.column);
  for (std::size_t field = 0; field < scan.headerFields.size(); ++field) {
    choice.add(scan.headerFields[field]);
    choice.endField(field);
  }
  const std::size_t chosen = choice.choose(scan.headerFields.size());
  if (chosen != ColumnChoice::none) return chosen;
  refusal.problem = CsvProblem::noSuchColumn;
  refusal.headerFields = scan.headerFields.size();
  // Shows only the first fields, though headerFields has the full count. Each keeps up to one byte
  // over the limit, so a longer field can be told from one that just fits.
  for (std::size_t field = 0; field < std::min(scan.headerFields.size(), shownHeaderFields);
       ++field)
    refusal.shownFields.push_back(scan.headerFields[field].substr(0, shownFieldBytes + 1));
  return ColumnChoice::none;
}

// Columns count from 1 and there is no zero digit, hence the decrement before each division: 28
// gives B, then A, and is appended as AB. Zero appends nothing.
void appendColumnLetters(std::string& out, std::uint64_t column) {
  std::array<char, 16> letters{};
  std::size_t size = 0;
  while (column > 0 && size < letters.size()) {
    --column;
    letters[size++] = static_cast<char>('A' + column % 26);
    column /= 26;
  }
  while (size > 0) out += letters[--size];
}

// Splits AB12 into column 1 * 26 + 2 = 28 and row 12. A fourth letter, a column past the limit, or
// a rest that is not a positive number yields an empty result; letters alone leave the row at 0.
CellReference cellReference(std::string_view reference) noexcept {
  CellReference cell;
  std::size_t at = 0;
  while (at < reference.size() && at < 3 && reference[at] >= 'A' && reference[at] <= 'Z') {
    cell.column = cell.column * 26 + static_cast<std::uint64_t>(reference[at] - 'A' + 1);
    ++at;
  }
  if (cell.column > maxSheetColumns ||
      (at < reference.size() && reference[at] >= 'A' && reference[at] <= 'Z'))
    return {};
  cell.row = decimalNumber(reference.substr(at));
  if (at < reference.size() && cell.row == 0) return {};
  return cell;
}

// Zero stands for bad input as well as for the number itself. The limit of 18 digits, leading
// zeros included, keeps the sum from overflowing 64 bits.
std::uint64_t decimalNumber(std::string_view digits) noexcept {
  if (digits.empty() || digits.size() > 18) return 0;
  std::uint64_t number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return 0;
    number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  return number;
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// The CSV reader of quorbel-batch: passes one file's records through as they stream in and
// appends the answer fields before each record's line end. Holds no more than a few bytes of
// any field: the name's last bytes decide its answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "answers.hpp"
#include "csv_record.hpp"
#include "name_tail.hpp"
#include "output_buffer.hpp"

namespace quorbel::batch {

enum class CsvProblem {
  none,
  emptyFile,     // no header record at all
  noSuchColumn,  // neither a header nor a number in range; the file's output is withdrawn
  openQuote,     // a quoted field still open at the end; `line` is where its record began
};

struct CsvOutcome {
  CsvProblem problem = CsvProblem::none;
  std::uint64_t line = 0;
  std::size_t headerFields = 0;
};

class CsvAnnotator {
 public:
  // `column` names the header or, failing that, is a number counted from 1. The delimiter is
  // neither a quote, CR nor LF.
  CsvAnnotator(const Answers& answers, std::string_view column, char delimiter,
               OutputBuffer& out) noexcept;

  // The file's next bytes, in any pieces. Returns false once the rest of the file is of no use
  // (its column is missing).
  bool feed(std::string_view bytes) noexcept;

  // The file has ended.
  CsvOutcome finish() noexcept;

  // Past the header, between two records: what comes next may be answered elsewhere (on other
  // threads), as long as passRecords() then counts its records.
  bool atRecordStart() const noexcept {
    return state_ == State::recordStart && nameField_ != unknownField;
  }
  std::size_t nameField() const noexcept { return nameField_; }
  void passRecords(std::uint64_t records) noexcept {
    line_ += records;
    recordLine_ = line_;
  }

 private:
  // Where the reader is. The header's records go through the same states as the others; what
  // differs is where their fields' bytes go (readingHeader()).
  enum class State : std::uint8_t {
    head,            // the first bytes, held until it is known whether they are a byte order mark
    recordStart,     // before a record's first byte
    fieldStart,      // after a delimiter
    unquoted,        // in a field without quotes (or past a quoted field's closing quote)
    quoted,          // inside a field's quotes
    quoteSeen,       // a quote inside quotes: the closing one, or the first of a doubled one
    carriageReturn,  // just past an unquoted CR, not yet written: a line end if an LF follows
    skipped,         // the header lacks the column: the rest of the file is of no use
  };
  static constexpr std::size_t unknownField = SIZE_MAX;

  [[nodiscard]] bool readingHeader() const noexcept { return nameField_ == unknownField; }

  // The first bytes: returns those after them.
  std::string_view readHead(std::string_view bytes) noexcept;
  void endHead() noexcept;

  // Reads a piece from its start to its end, one state's stretch at a time: each step returns
  // where the next begins.
  void parse(const char* at, const char* end) noexcept;
  const char* recordStart(const char* at, const char* end) noexcept;
  // A quote-free record that lies whole in the piece, answered at once; null for any other.
  const char* answerPlainRecord(const char* at, const char* end) noexcept;
  const char* fieldStart(const char* at) noexcept;
  const char* unquoted(const char* at, const char* end) noexcept;
  const char* quoted(const char* at, const char* end) noexcept;
  const char* quoteSeen(const char* at) noexcept;
  const char* carriageReturn(const char* at) noexcept;

  // A field's bytes, in as many pieces as they come.
  void addValue(const char* from, const char* to) noexcept;
  void endField() noexcept;
  // Writes what came before the CR at `at`, which waits for the byte after it.
  void holdCarriageReturn(const char* at) noexcept;
  // The held CR was data after all: written, and added to its field.
  void carriageReturnIsData() noexcept;
  // The record's last field ended at `contentEnd`, its line end runs to `lineFeed`; returns
  // where the next record begins.
  const char* endLine(const char* contentEnd, const char* lineFeed, LineEnd lineEnd) noexcept;
  // Where every record that goes through the states ends: the header, or a record and its
  // answer fields, then the line end. False when the header lacks the column.
  bool endRecord(LineEnd lineEnd) noexcept;
  // The header lacks the column: the file's output is withdrawn and the rest of it skipped.
  void skipFile() noexcept;

  // The header: matchHeader() compares a header field's bytes with the column as they come,
  // endHeaderField() notes the first field that equals it, and chooseColumn() decides at the
  // header's end, by that field or else by number.
  void matchHeader(std::string_view piece) noexcept;
  void endHeaderField() noexcept;
  bool chooseColumn() noexcept;

  void emit(const char* from, const char* to) noexcept {
    out_.append({from, static_cast<std::size_t>(to - from)});
  }

  const Answers& answers_;
  OutputBuffer& out_;
  std::string_view column_;
  std::uint64_t columnNumber_ = 0;  // 0: the column is not a number
  char delimiter_;
  std::uint64_t fileStart_;

  State state_ = State::head;
  std::array<char, 3> head_{};
  std::size_t headSize_ = 0;
  const char* copyFrom_ = nullptr;  // start of the bytes of this piece not yet written
  std::uint64_t line_ = 1;
  std::uint64_t recordLine_ = 1;
  std::size_t field_ = 0;  // of the current record

  // While the header is read: how much of the current field equals the column so far (npos:
  // it does not), and the first field that does.
  std::size_t matched_ = 0;
  std::size_t headerMatch_ = unknownField;
  std::size_t nameField_ = unknownField;  // known once the header has ended

  NameTail name_;  // the name field's last bytes
  CsvOutcome outcome_;
};

}  // namespace quorbel::batch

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
    return headDone_ && !inHeader_ && !skipping_ && !recordStarted_ && !carriageReturn_;
  }
  std::size_t nameField() const noexcept { return target_; }
  void passRecords(std::uint64_t records) noexcept {
    line_ += records;
    recordLine_ = line_;
  }

 private:
  enum class State : std::uint8_t { fieldStart, unquoted, quoted, quoteSeen };

  void parse(const char* at, const char* end) noexcept;
  // Answers a record that lies whole in the piece and holds no quote; returns where the next
  // record begins, or null when the record is not of that kind.
  const char* answerPlainRecord(const char* at, const char* end) noexcept;
  void answer(std::string_view name) noexcept;
  void addValue(const char* from, const char* to) noexcept;
  void resolveCarriageReturnAsData() noexcept;
  void endField() noexcept;
  // Appends the answer fields and the line end; false when the header lacks the column.
  bool endRecord(std::string_view ending) noexcept;
  void emit(const char* from, const char* to) noexcept {
    out_.append({from, static_cast<std::size_t>(to - from)});
  }

  const Answers& answers_;
  OutputBuffer& out_;
  std::string_view column_;
  std::uint64_t columnNumber_ = 0;  // 0: the column is not a number
  char delimiter_;
  std::uint64_t fileStart_;

  // The first three bytes are held until it is known whether they are a byte order mark.
  std::array<char, 3> head_{};
  std::size_t headSize_ = 0;
  bool headDone_ = false;

  State state_ = State::fieldStart;
  bool inHeader_ = true;
  bool skipping_ = false;
  bool recordStarted_ = false;
  bool carriageReturn_ = false;      // an unquoted CR, data unless an LF follows
  bool heldCarriageReturn_ = false;  // and it ended the previous piece, so is not yet written
  const char* copyFrom_ = nullptr;   // start of the bytes of this piece not yet written
  std::uint64_t line_ = 1;
  std::uint64_t recordLine_ = 1;
  std::size_t field_ = 0;

  // The header: how much of the current field equals the column so far.
  std::size_t matched_ = 0;
  bool matching_ = true;
  std::size_t headerMatch_ = SIZE_MAX;
  std::size_t target_ = SIZE_MAX;

  NameTail name_;  // the name field's last bytes
  CsvOutcome outcome_;
};

}  // namespace quorbel::batch

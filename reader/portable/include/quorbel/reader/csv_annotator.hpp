// SPDX-License-Identifier: MIT
// The CSV reader of quorbel-batch: passes one file's records through as they stream in and
// appends the answer fields before each record's line end. Holds no more than a few bytes of
// any field: the name's last bytes decide its answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/column_choice.hpp"
#include "quorbel/reader/csv_record.hpp"
#include "quorbel/reader/name_tail.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"

namespace quorbel::batch {

enum class CsvProblem {
  none,
  emptyFile,     // no header record at all
  noSuchColumn,  // neither a header nor a number in range; the file's output is withdrawn
  openQuote,     // a quoted field still open at the end; `line` is where its record began
};

// How a file is read, beside the answers' style.
struct CsvSettings {
  // Names a header field or, failing that, is a number counted from 1; without a header it
  // must be a number.
  std::string_view column;
  char delimiter = ',';        // neither a quote, CR nor LF
  bool delimiterGiven = true;  // false: a first line "sep=X" sets it for the file
  bool header = true;
  Naming naming = Naming::plain;
  // Where the header's fields go whole, as the reader reads them (for a page that offers
  // them); none by default.
  std::vector<std::string>* headerFields = nullptr;
  // false: the bytes begin past a file's head, at a record (no byte order mark or sep= line is
  // looked for), so that a caller can read one record of an output as a header.
  bool atFileStart = true;
  bool byteOrderMark = false;  // the output begins with UTF-8's mark, the file's or else one added
};

struct CsvOutcome {
  CsvProblem problem = CsvProblem::none;
  std::uint64_t line = 0;
  std::size_t headerFields = 0;
  // For noSuchColumn: the header's first fields (the last may be cut short, see
  // shownFieldBytes), and a byte of the header that may be the delimiter instead (0: none).
  std::vector<std::string> shownFields;
  char otherDelimiter = 0;
  // The first record wider than the header (or the first record, without one): its line
  // (0: none) and fields, and the header's width.
  std::uint64_t wideLine = 0;
  std::size_t wideFields = 0;
  std::size_t width = 0;
};

// How many header fields a missing column's message shows, and how much of each: a longer
// field is kept to one byte more, so that it shows as cut.
inline constexpr std::size_t shownHeaderFields = 10;
inline constexpr std::size_t shownFieldBytes = 80;

class CsvAnnotator {
 public:
  // `answers` are the style's for the settings' delimiter; they and the style outlive it.
  CsvAnnotator(const CsvStyle& style, const Answers& answers, const CsvSettings& settings,
               OutputBuffer& out);

  // The file's next bytes, in any pieces. Returns false once the rest of the file is of no use
  // (its column is missing).
  bool feed(std::string_view bytes) noexcept;

  // The file has ended.
  CsvOutcome finish() noexcept;

  // Until the header is read, what has been written may yet be withdrawn (a missing column),
  // so it must not be flushed.
  [[nodiscard]] bool holdsOutput() const noexcept {
    return state_ == State::head || readingHeader();
  }

  // Past the header, between two records: what comes next may be answered elsewhere (on other
  // threads), as long as passRecords() then counts its records.
  [[nodiscard]] bool atRecordStart() const noexcept {
    return state_ == State::recordStart && nameField_ != unknownField && shape_.width != 0;
  }
  [[nodiscard]] std::size_t nameField() const noexcept { return nameField_; }
  // The file's delimiter and answers, once its head is read (a "sep=" line may change them).
  [[nodiscard]] char delimiter() const noexcept { return delimiter_; }
  [[nodiscard]] const Answers& answers() const noexcept { return *answers_; }
  [[nodiscard]] const RecordShape& shape() const noexcept { return shape_; }
  [[nodiscard]] Naming naming() const noexcept { return naming_; }
  // `wide`: the first of them wider than the header, counted from 0 (SIZE_MAX: none), and
  // its fields.
  void passRecords(std::uint64_t records, std::size_t wide, std::size_t wideFields) noexcept {
    if (wide != SIZE_MAX) noteWide(line_ + wide, wideFields);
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

  // The first bytes, up to a byte order mark and a line "sep=X": returns those after them.
  std::string_view readHead(std::string_view bytes);
  void endHead(bool ended);
  void useDelimiter(char delimiter);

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
  // A record of this many fields, where the width is not theirs: it sets the width (the first
  // record without a header) or is noted as wider.
  void reshape(std::size_t fields) noexcept;
  void noteWide(std::uint64_t line, std::size_t fields) noexcept {
    if (outcome_.wideLine != 0) return;
    outcome_.wideLine = line;
    outcome_.wideFields = fields;
    outcome_.width = shape_.width;
  }

  // The header: matchHeader() hands a header field's bytes to the column choice as they come
  // (and keeps them for the caller and the messages), endHeaderField() ends the field, and
  // chooseColumn() decides at the header's end.
  void matchHeader(std::string_view piece);
  void endHeaderField();
  bool chooseColumn() noexcept;

  void emit(const char* from, const char* to) noexcept {
    out_.append({from, static_cast<std::size_t>(to - from)});
  }

  std::vector<std::string>* headerFields_;
  const CsvStyle& style_;
  const Answers* answers_;
  std::unique_ptr<Answers> ownAnswers_;  // for the delimiter of a "sep=" line
  OutputBuffer& out_;
  std::string_view column_;
  ColumnChoice choice_;
  char delimiter_;
  bool delimiterGiven_;
  bool byteOrderMark_;
  std::uint64_t fileStart_;
  RecordShape shape_;

  State state_ = State::head;
  // A byte order mark, "sep=X" and a CRLF.
  std::array<char, 10> head_{};
  std::size_t headSize_ = 0;
  const char* copyFrom_ = nullptr;  // start of the bytes of this piece not yet written
  std::uint64_t line_ = 1;
  std::uint64_t recordLine_ = 1;
  std::size_t field_ = 0;  // of the current record

  // How often the header's fields hold each byte that another program may have used as the
  // delimiter.
  std::array<std::size_t, 3> otherDelimiters_{};
  std::size_t nameField_ = unknownField;  // known once the header has ended

  Naming naming_;
  PiecedName name_;  // the name field's
  CsvOutcome outcome_;
};

}  // namespace quorbel::batch

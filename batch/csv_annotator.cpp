// SPDX-License-Identifier: MIT
#include "csv_annotator.hpp"

#include <algorithm>
#include <cstring>

namespace quorbel::batch {

namespace {

// Copies a CSV file to the output piece by piece and puts answer fields in front of each record's
// line end. feed() settles the byte order mark, then parse() walks a state machine whose state,
// field index and pending CR are members, so a piece may end anywhere. During the header,
// addValue() and endField() compare fields with the wanted column; endRecord() then fixes target_,
// and the same calls gather the name instead. finish() has to follow the last feed(), since a
// record without a line end is answered only there.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr char carriageReturn = '\r';

// Digits only; larger numbers than any header can have stay large.
std::uint64_t columnNumber(std::string_view column) {
  // Zero stands for "not a number"; endRecord() therefore asks for at least 1.
  if (column.empty()) return 0;
  std::uint64_t number = 0;
  for (const char digit : column) {
    if (digit < '0' || digit > '9') return 0;
    // Capping at 2^60 after each digit keeps the next step, ten times that plus 9, within 64 bits.
    number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(digit - '0'),
                                     std::uint64_t{1} << 60);
  }
  return number;
}

}  // namespace

CsvAnnotator::CsvAnnotator(const Answers& answers, std::string_view column, char delimiter,
                           OutputBuffer& out) noexcept
    : answers_(answers),
      out_(out),
      column_(column),
      columnNumber_(columnNumber(column)),
      delimiter_(delimiter),
      fileStart_(out.position()) {}

bool CsvAnnotator::feed(std::string_view bytes) noexcept {
  if (skipping_) return false;
  if (!headDone_) {
    while (!bytes.empty() && headSize_ < head_.size()) {
      head_[headSize_++] = bytes.front();
      bytes.remove_prefix(1);
    }
    // A file shorter than this stays in head_ until finish() reads it.
    if (headSize_ < head_.size()) return true;
    headDone_ = true;
    if (std::string_view(head_.data(), head_.size()) == byteOrderMark) {
      out_.append(byteOrderMark);  // written as it came, but not part of the first header
    } else {
      parse(head_.data(), head_.data() + head_.size());
    }
  }
  // The three bytes may already hold a whole header, such as "a\n", in which the column was
  // missing.
  if (!bytes.empty() && !skipping_) parse(bytes.data(), bytes.data() + bytes.size());
  return !skipping_;
}

CsvOutcome CsvAnnotator::finish() noexcept {
  if (!headDone_) {
    headDone_ = true;
    if (headSize_ > 0) parse(head_.data(), head_.data() + headSize_);
  }
  if (skipping_) return outcome_;
  // Tested before endRecord(), so a record whose quotes never close gets no answer.
  if (state_ == State::quoted) {
    outcome_.problem = CsvProblem::openQuote;
    outcome_.line = recordLine_;
    return outcome_;
  }
  // A CR as the file's last byte has no LF to join, so it is field data and must be written before
  // the answer.
  if (carriageReturn_) resolveCarriageReturnAsData();
  // The record's own bytes went out at the end of parse(); the answer follows them, and no line
  // end is added.
  if (recordStarted_ && !endRecord({})) return outcome_;
  // Still in the header here means that no record began, as in a file holding only the mark, which
  // is withdrawn too.
  if (inHeader_) {
    outcome_.problem = CsvProblem::emptyFile;
    out_.retract(fileStart_);
  }
  return outcome_;
}

void CsvAnnotator::parse(const char* at, const char* end) noexcept {
  copyFrom_ = at;
  while (at < end) {
    recordStarted_ = true;
    // Only at a record's first byte, with nothing pending from an earlier piece, does copyFrom_
    // equal at, as the shortcut needs.
    if (state_ == State::fieldStart && field_ == 0 && !inHeader_ && !carriageReturn_) {
      const char* next = answerPlainRecord(at, end);
      if (next != nullptr) {
        at = next;
        continue;
      }
    }
    if (carriageReturn_) {
      if (*at == '\n') {
        // A held CR came with the previous piece, so nothing precedes this LF. Otherwise the CR
        // lies at at - 1 and is left out, because endRecord() writes both bytes after the answer.
        emit(copyFrom_, heldCarriageReturn_ ? at : at - 1);
        heldCarriageReturn_ = false;
        carriageReturn_ = false;
        if (!endRecord("\r\n")) return;
        copyFrom_ = ++at;
        continue;
      }
      resolveCarriageReturnAsData();
    }
    switch (state_) {
      case State::fieldStart:
        if (*at == '"') {
          state_ = State::quoted;
          ++at;
          break;
        }
        state_ = State::unquoted;
        [[fallthrough]];
      case State::unquoted: {
        const char* stop = at;
        while (stop < end && *stop != delimiter_ && *stop != '\n') ++stop;
        if (stop == end) {
          // A CR at the end of the piece may yet be the first half of a CRLF.
          carriageReturn_ = stop[-1] == '\r';
          addValue(at, stop - static_cast<int>(carriageReturn_));
          at = end;
          break;
        }
        if (*stop == delimiter_) {
          addValue(at, stop);
          endField();
          state_ = State::fieldStart;
          at = stop + 1;
          break;
        }
        // Only the CR right before the LF belongs to the line end: a\rb\r\n has the value a\rb.
        const bool crlf = stop > at && stop[-1] == '\r';
        addValue(at, stop - static_cast<int>(crlf));
        emit(copyFrom_, stop - static_cast<int>(crlf));
        if (!endRecord(crlf ? "\r\n" : "\n")) return;
        copyFrom_ = at = stop + 1;
        break;
      }
      case State::quoted: {
        const void* quote = std::memchr(at, '"', static_cast<std::size_t>(end - at));
        const char* stop = quote != nullptr ? static_cast<const char*>(quote) : end;
        // Line feeds inside quotes end no record but still count, which keeps recordLine_ right
        // for the records after this one.
        line_ += static_cast<std::uint64_t>(std::count(at, stop, '\n'));
        addValue(at, stop);
        if (quote != nullptr) state_ = State::quoteSeen;
        at = quote != nullptr ? stop + 1 : end;
        break;
      }
      case State::quoteSeen:
        if (*at == '"') {  // a doubled quote
          addValue(at, at + 1);
          state_ = State::quoted;
          ++at;
        } else if (*at == delimiter_) {
          endField();
          state_ = State::fieldStart;
          ++at;
        } else if (*at == '\n') {
          emit(copyFrom_, at);
          if (!endRecord("\n")) return;
          copyFrom_ = ++at;
        } else if (*at == '\r') {
          carriageReturn_ = true;
          state_ = State::unquoted;
          ++at;
        } else {
          // The position stays put, so the next round reads this same byte as unquoted.
          state_ = State::unquoted;  // bytes after the closing quote are taken as they are
        }
        break;
    }
  }
  // A CR that ends the piece is written once it is known whether an LF follows.
  heldCarriageReturn_ = carriageReturn_;
  emit(copyFrom_, end - static_cast<int>(carriageReturn_));
}

// A whole record in the piece without a quote, the common case, is read with a few memchr
// calls and its name scored where it lies, instead of byte by byte through the states.
const char* CsvAnnotator::answerPlainRecord(const char* at, const char* end) noexcept {
  // Nothing is written or changed before a null return, so parse() can take the same bytes through
  // its states.
  const auto* lineEnd =
      static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
  if (lineEnd == nullptr) return nullptr;
  // One pass finds the name field's bounds and makes sure that no quote comes first.
  const char* nameBegin = target_ == 0 ? at : nullptr;
  const char* nameEnd = nullptr;
  std::size_t field = 0;
  for (const char* byte = at; byte < lineEnd; ++byte) {
    if (*byte == '"') return nullptr;
    if (*byte != delimiter_) continue;
    if (field == target_) nameEnd = byte;
    // With target_ 1 and the record a,Bo,c the first comma sets nameBegin and the second nameEnd.
    if (++field == target_) nameBegin = byte + 1;
  }
  const bool crlf = lineEnd > at && lineEnd[-1] == '\r';
  const char* const contentEnd = lineEnd - static_cast<int>(crlf);
  if (nameBegin != nullptr && nameEnd == nullptr) nameEnd = contentEnd;
  // A record whose name field is its last, empty but for the CR of a CRLF.
  if (nameBegin != nullptr && nameEnd < nameBegin) nameEnd = nameBegin;
  out_.appendRun(copyFrom_, static_cast<std::size_t>(contentEnd - copyFrom_),
                 static_cast<std::size_t>(end - copyFrom_));
  // A record too short to have the name field is answered like an empty name.
  answer(nameBegin != nullptr
             ? std::string_view(nameBegin, static_cast<std::size_t>(nameEnd - nameBegin))
             : std::string_view());
  static constexpr std::array<char, packedBytes> lineFeed = {'\n'};
  static constexpr std::array<char, packedBytes> carriageReturnLineFeed = {'\r', '\n'};
  if (crlf) {
    out_.appendBlock(carriageReturnLineFeed, 2);
  } else {
    out_.appendBlock(lineFeed, 1);
  }
  recordLine_ = ++line_;
  recordStarted_ = false;
  copyFrom_ = lineEnd + 1;
  return lineEnd + 1;
}

void CsvAnnotator::answer(std::string_view name) noexcept { appendAnswer(out_, answers_, name); }

void CsvAnnotator::resolveCarriageReturnAsData() noexcept {
  carriageReturn_ = false;
  // Only a CR held from an earlier piece is written here; one from this piece still lies after
  // copyFrom_ and would come out twice.
  if (heldCarriageReturn_) out_.append({&carriageReturn, 1});
  heldCarriageReturn_ = false;
  addValue(&carriageReturn, &carriageReturn + 1);
}

void CsvAnnotator::addValue(const char* from, const char* to) noexcept {
  if (from == to) return;
  const auto size = static_cast<std::size_t>(to - from);
  if (inHeader_) {
    if (matching_) {
      // Continues at the offset reached so far, so "gen" and "der" match "gender" at 0 and 3. The
      // length test comes first to keep memcmp inside column_.
      matching_ = matched_ + size <= column_.size() &&
                  std::memcmp(column_.data() + matched_, from, size) == 0;
      matched_ += size;
    }
    return;
  }
  if (field_ == target_) name_.add({from, size});
}

void CsvAnnotator::endField() noexcept {
  if (inHeader_) {
    // The length must agree too, or "gen" would pass for "gender". Of several equal headers the
    // first wins.
    if (matching_ && matched_ == column_.size() && headerMatch_ == SIZE_MAX) headerMatch_ = field_;
    matched_ = 0;
    matching_ = true;
  }
  ++field_;
}

bool CsvAnnotator::endRecord(std::string_view ending) noexcept {
  // Comes first, so that field_ is now the number of fields in the record.
  endField();
  if (inHeader_) {
    inHeader_ = false;
    // A name goes before a number: a header called "2" is chosen over the second column.
    if (headerMatch_ != SIZE_MAX) {
      target_ = headerMatch_;
    } else if (columnNumber_ >= 1 && columnNumber_ <= field_) {
      target_ = static_cast<std::size_t>(columnNumber_ - 1);
    } else {
      outcome_.problem = CsvProblem::noSuchColumn;
      outcome_.headerFields = field_;
      skipping_ = true;
      out_.retract(fileStart_);
      return false;
    }
    out_.append(answers_.header());
  } else {
    // With target_ 2, a record of two fields has field_ 2 and so no name.
    answer(field_ > target_ ? name_.view() : std::string_view());
  }
  if (!ending.empty()) {
    out_.append(ending);
    ++line_;
  }
  recordLine_ = line_;
  field_ = 0;
  name_.clear();
  recordStarted_ = false;
  state_ = State::fieldStart;
  return true;
}

}  // namespace quorbel::batch

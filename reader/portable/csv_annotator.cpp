// SPDX-License-Identifier: MIT
#include "quorbel/reader/csv_annotator.hpp"

#include <algorithm>
#include <cstring>

#include "quorbel/reader/column_choice.hpp"
#include "quorbel/reader/csv_head.hpp"

namespace quorbel::batch {

namespace {

constexpr char carriageReturnByte = '\r';

// Bytes that other programs write between fields, to be suggested when the header does not
// hold the column.
constexpr std::array<char, 3> likelyDelimiters = {';', '\t', '|'};

}  // namespace

CsvAnnotator::CsvAnnotator(const CsvStyle& style, const Answers& answers,
                           const CsvSettings& settings, OutputBuffer& out)
    : headerFields_(settings.headerFields),
      style_(style),
      answers_(&answers),
      out_(out),
      column_(settings.column),
      choice_(settings.column),
      delimiter_(settings.delimiter),
      delimiterGiven_(settings.delimiterGiven),
      byteOrderMark_(settings.byteOrderMark),
      fileStart_(out.position()),
      naming_(settings.naming),
      name_(settings.naming) {
  if (!settings.atFileStart) state_ = State::recordStart;
  if (!settings.header && choice_.number() >= 1) {
    nameField_ = static_cast<std::size_t>(choice_.number() - 1);
  }
}

bool CsvAnnotator::feed(std::string_view bytes) noexcept {
  if (state_ == State::head) bytes = readHead(bytes);
  if (!bytes.empty() && state_ != State::skipped) parse(bytes.data(), bytes.data() + bytes.size());
  return state_ != State::skipped;
}

CsvOutcome CsvAnnotator::finish() noexcept {
  if (state_ == State::head) endHead(true);
  switch (state_) {
    case State::head:  // not reached: the head has ended
    case State::skipped:
      return outcome_;
    case State::quoted:
      outcome_.problem = CsvProblem::openQuote;
      outcome_.line = recordLine_;
      return outcome_;
    case State::recordStart:
      break;
    case State::carriageReturn:
      carriageReturnIsData();
      [[fallthrough]];
    case State::fieldStart:
    case State::unquoted:
    case State::quoteSeen:
      if (!endRecord(LineEnd::none)) return outcome_;
      break;
  }
  if (readingHeader()) {
    outcome_.problem = CsvProblem::emptyFile;
    out_.retract(fileStart_);
  }
  return outcome_;
}

std::string_view CsvAnnotator::readHead(std::string_view bytes) {
  const std::size_t taken = std::min(bytes.size(), head_.size() - headSize_);
  std::copy_n(bytes.begin(), taken, head_.begin() + static_cast<std::ptrdiff_t>(headSize_));
  headSize_ += taken;
  // The head is never longer than the room for it: the most it waits for is a whole hint.
  if (readCsvHead({head_.data(), headSize_}, false).kind != CsvHead::Kind::more) endHead(false);
  return bytes.substr(taken);
}

void CsvAnnotator::endHead(bool ended) {
  state_ = State::recordStart;
  std::string_view head(head_.data(), headSize_);
  const CsvHead first = readCsvHead(head, ended);
  // The mark and a hint line are written as they came, but are no part of the first record.
  // A file without a mark gets one when asked: one mark, never two.
  if (first.mark == 0 && byteOrderMark_) out_.append(utf8ByteOrderMark);
  out_.append(head.substr(0, first.mark + first.hintSize));
  head.remove_prefix(first.mark + first.hintSize);
  if (first.kind == CsvHead::Kind::hint) {
    if (first.hintEnded) recordLine_ = ++line_;
    if (!delimiterGiven_ && first.delimiter != delimiter_) useDelimiter(first.delimiter);
  }
  if (!head.empty()) parse(head.data(), head.data() + head.size());
}

void CsvAnnotator::useDelimiter(char delimiter) {
  delimiter_ = delimiter;
  ownAnswers_ = std::make_unique<Answers>(Answers::forCsv(style_, delimiter));
  answers_ = ownAnswers_.get();
}

void CsvAnnotator::parse(const char* at, const char* end) noexcept {
  copyFrom_ = at;
  while (at < end) {
    switch (state_) {
      case State::recordStart:
        at = recordStart(at, end);
        break;
      case State::fieldStart:
        at = fieldStart(at);
        break;
      case State::unquoted:
        at = unquoted(at, end);
        break;
      case State::quoted:
        at = quoted(at, end);
        break;
      case State::quoteSeen:
        at = quoteSeen(at);
        break;
      case State::carriageReturn:
        at = carriageReturn(at);
        break;
      case State::head:  // not reached: the head is read before
      case State::skipped:
        return;  // and nothing of the file is written
    }
  }
  emit(copyFrom_, end);
}

const char* CsvAnnotator::recordStart(const char* at, const char* end) noexcept {
  if (!readingHeader()) {
    // Most records are plain: one after the other, without going back through the states.
    while (at < end) {
      const char* next = answerPlainRecord(at, end);
      if (next == nullptr) break;
      at = next;
    }
    if (at == end) return at;
  }
  state_ = State::fieldStart;
  return at;
}

// A record without a quote that lies whole in the piece is read with a memchr and one pass,
// and its name scored where it lies.
const char* CsvAnnotator::answerPlainRecord(const char* at, const char* end) noexcept {
  const auto* lineFeed =
      static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
  if (lineFeed == nullptr) return nullptr;
  const PlainRecord record = readPlainRecord<true>(at, lineFeed, delimiter_, nameField_);
  if (record.holdsQuote) return nullptr;
  if (record.fields != shape_.width) [[unlikely]] {
    if (shape_.width == 0) {
      shape_ = RecordShape(record.fields, delimiter_);
    } else if (record.fields > shape_.width) {
      noteWide(line_, record.fields);
    }
  }
  // At a record's start, everything before it has been written: copyFrom_ is `at`.
  const std::size_t answer =
      naming_ == Naming::plain ? Answers::indexOf(record.name) : namedIndex(naming_, record.name);
  writePlainRecord(out_, *answers_, record, answer, static_cast<std::size_t>(end - at), shape_);
  recordLine_ = ++line_;
  copyFrom_ = lineFeed + 1;
  return lineFeed + 1;
}

const char* CsvAnnotator::fieldStart(const char* at) noexcept {
  if (*at == '"') {
    state_ = State::quoted;
    return at + 1;
  }
  state_ = State::unquoted;
  return at;
}

const char* CsvAnnotator::unquoted(const char* at, const char* end) noexcept {
  const char* stop = at;
  while (stop < end && *stop != delimiter_ && *stop != '\n') ++stop;
  if (stop == end) {
    // A CR that ends the piece may yet be the first half of a CRLF.
    const bool lastIsCarriageReturn = stop[-1] == '\r';
    addValue(at, stop - static_cast<int>(lastIsCarriageReturn));
    if (lastIsCarriageReturn) holdCarriageReturn(stop - 1);
    return end;
  }
  if (*stop == delimiter_) {
    addValue(at, stop);
    endField();
    state_ = State::fieldStart;
    return stop + 1;
  }
  const bool crlf = stop > at && stop[-1] == '\r';
  const char* const contentEnd = stop - static_cast<int>(crlf);
  addValue(at, contentEnd);
  return endLine(contentEnd, stop, crlf ? LineEnd::carriageReturnLineFeed : LineEnd::lineFeed);
}

const char* CsvAnnotator::quoted(const char* at, const char* end) noexcept {
  const void* quote = std::memchr(at, '"', static_cast<std::size_t>(end - at));
  const char* stop = quote != nullptr ? static_cast<const char*>(quote) : end;
  line_ += static_cast<std::uint64_t>(std::count(at, stop, '\n'));
  addValue(at, stop);
  if (quote == nullptr) return end;
  state_ = State::quoteSeen;
  return stop + 1;
}

const char* CsvAnnotator::quoteSeen(const char* at) noexcept {
  if (*at == '"') {  // a doubled quote
    addValue(at, at + 1);
    state_ = State::quoted;
    return at + 1;
  }
  if (*at == delimiter_) {
    endField();
    state_ = State::fieldStart;
    return at + 1;
  }
  if (*at == '\n') return endLine(at, at, LineEnd::lineFeed);
  if (*at == '\r') {
    holdCarriageReturn(at);
    return at + 1;
  }
  state_ = State::unquoted;  // bytes after the closing quote are taken as they are
  return at;
}

const char* CsvAnnotator::carriageReturn(const char* at) noexcept {
  if (*at == '\n') return endLine(at, at, LineEnd::carriageReturnLineFeed);
  carriageReturnIsData();
  return at;
}

void CsvAnnotator::holdCarriageReturn(const char* at) noexcept {
  emit(copyFrom_, at);
  copyFrom_ = at + 1;
  state_ = State::carriageReturn;
}

void CsvAnnotator::carriageReturnIsData() noexcept {
  out_.append({&carriageReturnByte, 1});
  addValue(&carriageReturnByte, &carriageReturnByte + 1);
  state_ = State::unquoted;
}

void CsvAnnotator::addValue(const char* from, const char* to) noexcept {
  if (from == to) return;
  const std::string_view piece(from, static_cast<std::size_t>(to - from));
  if (readingHeader()) {
    matchHeader(piece);
  } else if (field_ == nameField_) {
    name_.add(piece);
  }
}

void CsvAnnotator::endField() noexcept {
  if (readingHeader()) endHeaderField();
  ++field_;
}

const char* CsvAnnotator::endLine(const char* contentEnd, const char* lineFeed,
                                  LineEnd lineEnd) noexcept {
  emit(copyFrom_, contentEnd);
  copyFrom_ = lineFeed + 1;
  endRecord(lineEnd);  // when it fails, parse() stops at the skipped state
  return lineFeed + 1;
}

bool CsvAnnotator::endRecord(LineEnd lineEnd) noexcept {
  endField();
  if (readingHeader()) {
    if (!chooseColumn()) {
      skipFile();
      return false;
    }
    shape_ = RecordShape(field_, delimiter_);
    out_.append(answers_->header());
    appendLineEnd(out_, lineEnd);
  } else {
    if (field_ != shape_.width) reshape(field_);
    // The name field's bytes, none when the record ended before it.
    appendRecordEnd(out_, *answers_, name_.index(), lineEnd);
  }
  if (lineEnd != LineEnd::none) ++line_;
  recordLine_ = line_;
  field_ = 0;
  name_.clear();
  state_ = State::recordStart;
  return true;
}

void CsvAnnotator::skipFile() noexcept {
  outcome_.problem = CsvProblem::noSuchColumn;
  outcome_.headerFields = field_;
  std::size_t most = 0;
  for (std::size_t index = 0; index < likelyDelimiters.size(); ++index) {
    if (likelyDelimiters[index] != delimiter_ && otherDelimiters_[index] > most) {
      most = otherDelimiters_[index];
      outcome_.otherDelimiter = likelyDelimiters[index];
    }
  }
  state_ = State::skipped;
  out_.retract(fileStart_);
}

void CsvAnnotator::reshape(std::size_t fields) noexcept {
  if (shape_.width == 0) {
    shape_ = RecordShape(fields, delimiter_);
  } else if (fields < shape_.width) {
    appendFill(out_, shape_, shape_.width - fields);
  } else {
    noteWide(recordLine_, fields);
  }
}

void CsvAnnotator::matchHeader(std::string_view piece) {
  if (headerFields_ != nullptr) {
    if (headerFields_->size() <= field_) headerFields_->resize(field_ + 1);
    (*headerFields_)[field_].append(piece);
  }
  for (std::size_t index = 0; index < likelyDelimiters.size(); ++index)
    otherDelimiters_[index] +=
        static_cast<std::size_t>(std::count(piece.begin(), piece.end(), likelyDelimiters[index]));
  if (field_ < shownHeaderFields) {
    if (outcome_.shownFields.size() <= field_) outcome_.shownFields.resize(field_ + 1);
    std::string& shown = outcome_.shownFields[field_];
    shown.append(
        piece.substr(0, shownFieldBytes + 1 - std::min(shown.size(), shownFieldBytes + 1)));
  }
  choice_.add(piece);
}

void CsvAnnotator::endHeaderField() {
  if (headerFields_ != nullptr && headerFields_->size() <= field_)
    headerFields_->resize(field_ + 1);
  // An empty field had no bytes to show, but is shown.
  if (field_ < shownHeaderFields && outcome_.shownFields.size() <= field_)
    outcome_.shownFields.resize(field_ + 1);
  choice_.endField(field_);
}

bool CsvAnnotator::chooseColumn() noexcept {
  nameField_ = choice_.choose(field_);
  return !readingHeader();
}

}  // namespace quorbel::batch

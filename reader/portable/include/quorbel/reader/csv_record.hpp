// SPDX-License-Identifier: MIT
// What the CSV reader and the threaded stretches share: how every record past the header ends,
// and the common record that holds no quote and lies whole before its LF, whose name field is
// found in one pass instead of through the reader's states byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/output_buffer.hpp"

namespace quorbel::batch {

// How a record ended, written back as it came.
enum class LineEnd : std::uint8_t { none, lineFeed, carriageReturnLineFeed };

// Writes the line end in one fixed block.
inline void appendLineEnd(OutputBuffer& out, LineEnd end) noexcept {
  static constexpr std::array<char, packedBytes> lineFeed = {'\n'};
  static constexpr std::array<char, packedBytes> carriageReturnLineFeed = {'\r', '\n'};
  if (end == LineEnd::carriageReturnLineFeed) {
    out.appendBlock(carriageReturnLineFeed, 2);
  } else if (end == LineEnd::lineFeed) {
    out.appendBlock(lineFeed, 1);
  }
}

// The end of every record past the header, however it was read: the answer fields of the
// answer with this index (Answers::indexOf), then the line end as it came.
inline void appendRecordEnd(OutputBuffer& out, const Answers& answers, std::size_t answerIndex,
                            LineEnd lineEnd) noexcept {
  appendAnswerAt(out, answers, answerIndex);
  appendLineEnd(out, lineEnd);
}

// How wide records are: the header's fields (or, without a header, the first record's). A
// shorter record is filled with empty fields up to that width before its answer fields, so
// that they stand under their headers; a wider one keeps all of its fields.
struct RecordShape {
  std::size_t width = 0;  // 0: not known yet
  std::array<char, 64> delimiters{};

  RecordShape() = default;
  RecordShape(std::size_t fields, char delimiter) noexcept : width(fields) {
    delimiters.fill(delimiter);
  }
  // The empty fields that a record of this many fields lacks.
  [[nodiscard]] std::size_t missing(std::size_t fields) const noexcept {
    return fields < width ? width - fields : 0;
  }
};

// Writes `count` delimiters: the empty fields that fill a short record.
inline void appendFill(OutputBuffer& out, const RecordShape& shape, std::size_t count) noexcept {
  for (; count > shape.delimiters.size(); count -= shape.delimiters.size())
    out.append({shape.delimiters.data(), shape.delimiters.size()});
  out.append({shape.delimiters.data(), count});
}

struct PlainRecord {
  std::string_view content;  // without its line end
  std::string_view name;     // the name field; empty too when the record has fewer fields
  std::size_t fields = 1;
  LineEnd lineEnd = LineEnd::lineFeed;
  bool holdsQuote = false;  // then it is not plain, and the rest is not set
};

// The record from `at` to the LF at `lineFeed`, its fields split at the delimiter; a CR before
// the LF is the line end's. Where the bytes may hold a quote (`checkQuotes`), the pass stops at
// the first.
template <bool checkQuotes>
PlainRecord readPlainRecord(const char* at, const char* lineFeed, char delimiter,
                            std::size_t nameField) noexcept {
  PlainRecord record;
  const bool crlf = lineFeed > at && lineFeed[-1] == '\r';
  const char* const contentEnd = lineFeed - static_cast<int>(crlf);
  const char* nameBegin = nameField == 0 ? at : nullptr;
  const char* nameEnd = nullptr;
  std::size_t field = 0;
  for (const char* byte = at; byte < contentEnd; ++byte) {
    if constexpr (checkQuotes) {
      if (*byte == '"') {
        record.holdsQuote = true;
        return record;
      }
    }
    if (*byte != delimiter) continue;
    if (field == nameField) nameEnd = byte;
    if (++field == nameField) nameBegin = byte + 1;
  }
  if (nameBegin != nullptr && nameEnd == nullptr) nameEnd = contentEnd;
  record.fields = field + 1;
  record.content = {at, static_cast<std::size_t>(contentEnd - at)};
  if (nameBegin != nullptr)
    record.name = {nameBegin, static_cast<std::size_t>(nameEnd - nameBegin)};
  if (crlf) record.lineEnd = LineEnd::carriageReturnLineFeed;
  return record;
}

// The bytes that writePlainRecord writes for the record, at most.
inline std::size_t plainRecordBytes(const Answers& answers, const PlainRecord& record,
                                    std::size_t answerIndex, const RecordShape& shape) noexcept {
  return record.content.size() + shape.missing(record.fields) +
         answers.answerAt(answerIndex).size() + 2;
}

// Writes the record, the empty fields it lacks, and its end. `readable`: the bytes that may be
// read from the record's start on, which lets a short record go as one block of fixed size.
inline void writePlainRecord(OutputBuffer& out, const Answers& answers, const PlainRecord& record,
                             std::size_t answerIndex, std::size_t readable,
                             const RecordShape& shape) noexcept {
  out.appendRun(record.content.data(), record.content.size(), readable);
  if (record.fields < shape.width) [[unlikely]]
    appendFill(out, shape, shape.width - record.fields);
  appendRecordEnd(out, answers, answerIndex, record.lineEnd);
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// What the CSV reader and the threaded stretches share: how every record past the header ends,
// and the common record that holds no quote and lies whole before its LF, whose name field is
// found in one pass instead of through the reader's states byte by byte.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/output_buffer.hpp"

namespace quorbel::batch {

// How a record ended, written back as it came.
enum class LineEnd : std::uint8_t { none, lineFeed, carriageReturnLineFeed };

// The writers below take the OutputBuffer, or any output with its append, appendBlock and
// appendRun and an appendAnswerAt of its own (a threaded stretch's block).

// Writes the line end in one fixed block.
template <typename Output>
inline void appendLineEnd(Output& out, LineEnd end) noexcept {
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
template <typename Output>
inline void appendRecordEnd(Output& out, const Answers& answers, std::size_t answerIndex,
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
template <typename Output>
inline void appendFill(Output& out, const RecordShape& shape, std::size_t count) noexcept {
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

// The record from `at` to `contentEnd`, found to have so many fields and the name field at
// `nameBegin` (nullptr: none) up to `nameEnd` (nullptr: the record's end).
inline PlainRecord plainRecord(const char* at, const char* contentEnd, bool crlf,
                               std::size_t fields, const char* nameBegin,
                               const char* nameEnd) noexcept {
  PlainRecord record;
  if (nameBegin != nullptr && nameEnd == nullptr) nameEnd = contentEnd;
  record.fields = fields;
  record.content = {at, static_cast<std::size_t>(contentEnd - at)};
  if (nameBegin != nullptr)
    record.name = {nameBegin, static_cast<std::size_t>(nameEnd - nameBegin)};
  if (crlf) record.lineEnd = LineEnd::carriageReturnLineFeed;
  return record;
}

// The record from `at` to the LF at `lineFeed`, its fields split at the delimiter; a CR before
// the LF is the line end's. Where the bytes may hold a quote (`checkQuotes`), the pass stops at
// the first.
template <bool checkQuotes>
PlainRecord readPlainRecord(const char* at, const char* lineFeed, char delimiter,
                            std::size_t nameField) noexcept {
  const bool crlf = lineFeed > at && lineFeed[-1] == '\r';
  const char* const contentEnd = lineFeed - static_cast<int>(crlf);
  const char* nameBegin = nameField == 0 ? at : nullptr;
  const char* nameEnd = nullptr;
  std::size_t field = 0;
  for (const char* byte = at; byte < contentEnd; ++byte) {
    if constexpr (checkQuotes) {
      if (*byte == '"') {
        PlainRecord quoted;
        quoted.holdsQuote = true;
        return quoted;
      }
    }
    if (*byte != delimiter) continue;
    if (field == nameField) nameEnd = byte;
    if (++field == nameField) nameBegin = byte + 1;
  }
  return plainRecord(at, contentEnd, crlf, field + 1, nameBegin, nameEnd);
}

// The bytes of `word` equal to the byte repeated in `pattern`: their top bits, exactly (no
// carry crosses a byte).
constexpr std::uint64_t bytesEqual(std::uint64_t word, std::uint64_t pattern) noexcept {
  constexpr std::uint64_t low = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t differ = word ^ pattern;
  return ~(((differ & low) + low) | differ | low);
}

// The record that readPlainRecord<false> reads, from `at` to the first LF before `end`, found
// eight bytes at a time in one pass instead of a memchr and a pass over every byte. Up to
// seven bytes past that LF must be readable (their values do not matter). The record ends at
// `record.content.end()` and its line end.
inline PlainRecord findPlainRecord(const char* at, const char* end, char delimiter,
                                   std::size_t nameField) noexcept {
  if (delimiter == '\r' || delimiter == '\n' || std::endian::native != std::endian::little) {
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    return readPlainRecord<false>(at, lineFeed, delimiter, nameField);
  }
  constexpr std::uint64_t everyByte = 0x0101010101010101ULL;
  const std::uint64_t lineFeeds = everyByte * std::uint64_t{'\n'};
  const std::uint64_t delimiters = everyByte * static_cast<unsigned char>(delimiter);
  const char* nameBegin = nameField == 0 ? at : nullptr;
  const char* nameEnd = nullptr;
  std::size_t field = 0;
  const char* lineFeed = nullptr;
  for (const char* word = at;; word += sizeof(std::uint64_t)) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, word, sizeof bytes);
    const std::uint64_t feeds = bytesEqual(bytes, lineFeeds);
    std::uint64_t found = bytesEqual(bytes, delimiters);
    if (feeds != 0) found &= (feeds & (0 - feeds)) - 1;  // only those before the LF
    for (; found != 0; found &= found - 1) {
      const char* const byte = word + std::countr_zero(found) / 8;
      if (field == nameField) nameEnd = byte;
      if (++field == nameField) nameBegin = byte + 1;
    }
    if (feeds != 0) {
      lineFeed = word + std::countr_zero(feeds) / 8;
      break;
    }
  }
  const bool crlf = lineFeed > at && lineFeed[-1] == '\r';
  return plainRecord(at, lineFeed - static_cast<int>(crlf), crlf, field + 1, nameBegin, nameEnd);
}

// The bytes that writePlainRecord writes for the record, at most.
inline std::size_t plainRecordBytes(const Answers& answers, const PlainRecord& record,
                                    std::size_t answerIndex, const RecordShape& shape) noexcept {
  return record.content.size() + shape.missing(record.fields) +
         answers.answerAt(answerIndex).size() + 2;
}

// Writes the record, the empty fields it lacks, and its end. `readable`: the bytes that may be
// read from the record's start on, which lets a short record go as one block of fixed size.
template <typename Output>
inline void writePlainRecord(Output& out, const Answers& answers, const PlainRecord& record,
                             std::size_t answerIndex, std::size_t readable,
                             const RecordShape& shape) noexcept {
  out.appendRun(record.content.data(), record.content.size(), readable);
  if (record.fields < shape.width) [[unlikely]]
    appendFill(out, shape, shape.width - record.fields);
  appendRecordEnd(out, answers, answerIndex, record.lineEnd);
}

}  // namespace quorbel::batch

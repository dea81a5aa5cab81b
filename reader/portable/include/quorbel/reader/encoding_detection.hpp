// SPDX-License-Identifier: MIT
// Which encoding a whole input detects as (quorbel-batch's -e auto, the page's default): a
// byte order mark decides (UTF-8's, or UTF-16's of either byte order); without one, UTF-8 when
// every byte of the input is well-formed UTF-8, and Windows-1252 when some byte is not. Only
// the end of the input proves it UTF-8, so a reader that cannot read its input twice must keep
// it until then; a mark or the first ill-formed sequence decides earlier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/utf8_check.hpp"

namespace quorbel::batch {

struct Detection {
  enum class Kind : std::uint8_t { utf8, utf16Little, utf16Big, windows1252 };
  Kind kind = Kind::utf8;
  bool fromMark = false;          // a byte order mark decided (UTF-8 or UTF-16)
  std::uint64_t notUtf8Line = 0;  // Windows-1252: the first line that is not well-formed UTF-8

  // The encoding's name as messages and the page show it: "UTF-8", "UTF-16LE", "UTF-16BE",
  // "Windows-1252".
  [[nodiscard]] std::string_view name() const noexcept;
};

class EncodingDetector {
 public:
  // The input's next bytes, in pieces of any size; false once the detection is decided, so
  // that no more need be fed.
  bool feed(std::string_view bytes) noexcept;

  // The detection: once feed() has returned false, or at the end of the whole input.
  [[nodiscard]] Detection finish() noexcept;

 private:
  void decideHead(bool ended) noexcept;

  std::array<char, 3> head_{};  // the first bytes, for the marks
  std::size_t headSize_ = 0;
  bool headDecided_ = false;
  bool decided_ = false;
  Detection detection_;
  Utf8Check check_;
};

// The detection of this whole input.
Detection detectEncoding(std::string_view input) noexcept;

// How to read an input of this detection: the same bytes as -e UTF-8, UTF-16 (by the mark) or
// WINDOWS-1252 read them, with the detection shown in what is said about the file (a note
// that it is read as Windows-1252 since it is not UTF-8).
Encoding detectedEncoding(const Detection& detection);

// Windows-1252 as glibc's iconv has it (81, 8D, 8F, 90 and 9D stand for no character), so that
// a build without iconv (the page) reads it as quorbel-batch does.
const ByteTable& windows1252Table() noexcept;

}  // namespace quorbel::batch

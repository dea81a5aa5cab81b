// SPDX-License-Identifier: MIT
// A CSV file's head, before its header: a byte order mark, then perhaps a spreadsheet
// program's line "sep=X" that names the delimiter; and the guess of a delimiter from a header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorbel::batch {

// UTF-8's byte order mark, which a file may begin with and --bom writes.
inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

struct CsvHead {
  enum class Kind : std::uint8_t {
    more,  // the bytes may yet begin a mark or a "sep=" line: more are needed to tell
    hint,  // a "sep=" line
    none,  // no "sep=" line (perhaps a mark)
  };
  Kind kind = Kind::none;
  std::size_t mark = 0;      // bytes of the byte order mark
  std::size_t hintSize = 0;  // of the hint line and its line end, after the mark
  bool hintEnded = false;    // the hint line has a line end
  char delimiter = 0;        // the hint's: never a quote, CR or LF (such a line is the header)
};

// What the first bytes of a file are; `ended`: they are the whole file. The CSV reader waits
// for at most 10 bytes (a mark, "sep=X" and a CRLF) to tell.
CsvHead readCsvHead(std::string_view head, bool ended) noexcept;

// The delimiter that a header most likely uses: the most frequent of comma, semicolon, tab
// and bar outside quotes, a comma when none occurs.
char guessDelimiter(std::string_view header) noexcept;

// The same over a header that comes in pieces: done() once its line has ended.
class DelimiterGuess {
 public:
  void feed(std::string_view piece) noexcept;
  [[nodiscard]] bool done() const noexcept { return done_; }
  [[nodiscard]] char delimiter() const noexcept;

 private:
  std::array<std::size_t, 4> seen_{};
  bool quoted_ = false;
  bool done_ = false;
};

}  // namespace quorbel::batch

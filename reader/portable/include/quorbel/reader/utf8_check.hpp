// SPDX-License-Identifier: MIT
// Finds the first line of a file, fed in pieces of any size, that is not well-formed UTF-8, so
// that quorbel-batch can say once that a file seems to be in another encoding. Well-formed
// input costs one pass of wide compares.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorbel::batch {

class Utf8Check {
 public:
  // Checks the next bytes; false once an ill-formed sequence has been found (the rest is not
  // looked at).
  bool feed(std::string_view bytes) noexcept;

  // The input has ended: a character still open is ill-formed too.
  void finish() noexcept;

  // The line, counted from 1, that holds the first ill-formed sequence; 0 while there is none.
  [[nodiscard]] std::uint64_t illFormedLine() const noexcept { return found_; }

  // Line feeds in the bytes checked so far (up to the ill-formed sequence, once found).
  [[nodiscard]] std::uint64_t lineFeeds() const noexcept { return lineFeeds_; }

 private:
  bool step(unsigned char byte) noexcept;

  std::uint64_t lineFeeds_ = 0;  // before the next byte
  unsigned state_ = 0;           // of the byte automaton: 0 between characters
  std::uint64_t found_ = 0;
};

}  // namespace quorbel::batch

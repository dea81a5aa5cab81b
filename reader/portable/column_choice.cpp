// SPDX-License-Identifier: MIT
#include "quorbel/reader/column_choice.hpp"

#include <algorithm>
#include <cstring>

namespace quorbel::batch {

namespace {

// Finds the header field that a wanted column means while the header arrives in pieces. For each
// field, add() advances two matches side by side, one byte for byte and one that ignores ASCII
// case and outer whitespace; endField() records both results and resets them for the next field.
// After the last field, choose() prefers the exact match, then a loose one, then the column read
// as a number.
constexpr bool isSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
         byte == '\r';
}

constexpr char lowerCase(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::uint64_t columnNumber(std::string_view column) noexcept {
  if (column.empty()) return 0;
  std::uint64_t number = 0;
  for (const char digit : column) {
    if (digit < '0' || digit > '9') return 0;
    // The cap at 2^60 keeps number * 10 + 9 within 64 bits, so a long run of digits stays huge
    // instead of wrapping round to a small column.
    number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(digit - '0'),
                                     std::uint64_t{1} << 60);
  }
  return number;
}

ColumnChoice::ColumnChoice(std::string_view column) noexcept
    : column_(column), trimmedColumn_(trimmed(column)), number_(columnNumber(column)) {}

void ColumnChoice::add(std::string_view piece) noexcept {
  const std::string_view column = trimmedColumn_;
  for (const char byte : piece) {
    if (loose_ == Loose::failed) break;
    switch (loose_) {
      case Loose::leading:
        if (isSpace(byte)) break;
        loose_ = Loose::inside;
        [[fallthrough]];
      case Loose::inside:
        if (looseMatched_ < column.size() && lowerCase(byte) == lowerCase(column[looseMatched_])) {
          ++looseMatched_;
        } else {
          // Whitespace counts as trailing only once the whole column has matched; before that it
          // must equal the column's own byte.
          loose_ =
              looseMatched_ == column.size() && isSpace(byte) ? Loose::trailing : Loose::failed;
        }
        break;
      case Loose::trailing:
        if (!isSpace(byte)) loose_ = Loose::failed;
        break;
      case Loose::failed:
        break;
    }
  }
  // npos marks a failed exact match until endField(), so a later piece cannot revive it.
  if (matched_ == std::string_view::npos) return;
  const bool same = matched_ + piece.size() <= column_.size() &&
                    std::memcmp(column_.data() + matched_, piece.data(), piece.size()) == 0;
  matched_ = same ? matched_ + piece.size() : std::string_view::npos;
}

void ColumnChoice::endField(std::size_t field) noexcept {
  if (matched_ == column_.size() && exact_ == none) exact_ = field;
  if ((loose_ == Loose::inside || loose_ == Loose::trailing) && !trimmedColumn_.empty() &&
      looseMatched_ == trimmedColumn_.size()) {
    // Keeps the first loose match but counts them all, since choose() takes one only when it is
    // unique.
    if (looseMatches_++ == 0) looseMatch_ = field;
  }
  matched_ = 0;
  loose_ = Loose::leading;
  looseMatched_ = 0;
}

std::size_t ColumnChoice::choose(std::size_t fields) const noexcept {
  if (exact_ != none) return exact_;
  if (looseMatches_ == 1) return looseMatch_;
  // Numbers count from 1: in a header of four fields, 3 gives index 2 and 5 gives none.
  if (number_ >= 1 && number_ <= fields) return static_cast<std::size_t>(number_ - 1);
  return none;
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// How a header picks the name column, field by field as its bytes come: the first field that
// equals the column as typed, else the one field that equals it in other ASCII case and with
// white space around it, else the column as a number counted from 1. The CSV reader and the
// workbook readers choose so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorbel::batch {

// The column as a number counted from 1 (digits only; larger numbers than any header can have
// stay large), 0 when it is none.
std::uint64_t columnNumber(std::string_view column) noexcept;

class ColumnChoice {
 public:
  static constexpr std::size_t none = SIZE_MAX;

  // The column as typed; it outlives the choice.
  explicit ColumnChoice(std::string_view column) noexcept;

  // The current header field's next bytes.
  void add(std::string_view piece) noexcept;
  // The current field, numbered from 0, has ended.
  void endField(std::size_t field) noexcept;
  // At the header's end, with this many fields: the name field, or `none`.
  [[nodiscard]] std::size_t choose(std::size_t fields) const noexcept;
  [[nodiscard]] std::uint64_t number() const noexcept { return number_; }

 private:
  std::string_view column_;
  std::string_view trimmedColumn_;  // without the white space around it
  std::uint64_t number_;            // 0: the column is not a number
  // How much of the current field equals the column so far (npos: it does not), and the first
  // field that does.
  std::size_t matched_ = 0;
  std::size_t exact_ = none;
  // The same ignoring ASCII case and the white space around the field: where it is, how much
  // of the trimmed column it has matched, and the fields that match so.
  enum class Loose : std::uint8_t { leading, inside, trailing, failed };
  Loose loose_ = Loose::leading;
  std::size_t looseMatched_ = 0;
  std::size_t looseMatch_ = none;
  std::size_t looseMatches_ = 0;
};

}  // namespace quorbel::batch

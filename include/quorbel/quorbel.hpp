// SPDX-License-Identifier: MIT
// quorbel: guesses the gender of a first name from the way it ends.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorbel {

struct Scores {
  std::uint8_t oestrogen;    // female score
  std::uint8_t testosteron;  // male score
};

// Adds up, for each group, the lengths of the built-in endings that the name ends with.
// Characters are UTF-8 sequences; a byte outside a well-formed sequence counts as one.
Scores ScoreName(std::string_view name) noexcept;

int LabelPosition(Scores scores) noexcept;  // 0: male higher, 1: female higher, 2: equal

}  // namespace quorbel

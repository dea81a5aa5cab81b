// SPDX-License-Identifier: MIT
// quorbel: guesses the gender of a first name from the way it ends.
#pragma once

#include <cstddef>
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

// The same from the name's last bytes packed as quorbel::utf8::PackedEnd packs them (the last
// byte lowest, zeros above a shorter name): ScoreName(name) is ScoreLastBytes(PackedEnd(name)).
// For a front end that makes a name's last bytes itself, in a register, from another encoding.
Scores ScoreLastBytes(std::uint64_t lastBytes) noexcept;

int LabelPosition(Scores scores) noexcept;  // 0: male higher, 1: female higher, 2: equal

// Only a name's last decisiveBytes bytes decide its scores: a name and its last decisiveBytes
// bytes always score alike, so a reader that gets a name in pieces need keep no more of it.
// The library checks this against its tables when it is compiled.
inline constexpr std::size_t decisiveBytes = 6;

// The highest score a group can reach: every ending length from 1 to 6 matched once.
inline constexpr std::uint8_t maxScore = 1 + 2 + 3 + 4 + 5 + 6;

}  // namespace quorbel

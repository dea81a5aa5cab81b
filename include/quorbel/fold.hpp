// SPDX-License-Identifier: MIT
// Scoring a name as people type it: white space around it trimmed and capitals ignored.
#pragma once

#include <cstddef>
#include <string_view>

#include "quorbel/quorbel.hpp"

namespace quorbel {

// White space is Unicode's White_Space property and lower case its simple lower-case mapping,
// as the library's tables hold them (from Unicode 15.0.0). Characters are UTF-8 sequences; a
// byte outside a well-formed sequence is a character of its own, is not white space and is
// left as it is.

// The scores of the name with the white space at both of its ends trimmed and every character
// mapped to lower case: ScoreName of that folded name, which is never made.
Scores ScoreFoldedName(std::string_view name) noexcept;

// The name without the white space at its ends (a view into it).
std::string_view TrimName(std::string_view name) noexcept;

// The first white-space-separated word of the trimmed name (a view into it; empty when the
// name is all white space).
std::string_view FirstWord(std::string_view name) noexcept;

// Only the last foldDecisiveBytes bytes of a name, once the white space at its end is cut
// off, decide its folded scores: a reader that gets a name in pieces need keep no more of it
// than that, besides the white space it has seen since. Folding keeps every character at least
// one byte long, so they are the last decisiveBytes characters of at most four bytes each. The
// library checks this against its tables when it is compiled.
inline constexpr std::size_t foldDecisiveBytes = 4 * decisiveBytes;

}  // namespace quorbel

// SPDX-License-Identifier: MIT
// Text from the command line as GNU tools show it in messages (gnulib's quotearg, shell-escape
// styles): in shell quotes where needed, with $'\n' escapes for control bytes and for bytes
// that are not characters of the locale, so that every byte can be seen and none acts on the
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace quorbel::batch {

// A file name: as it is when that is unambiguous, else quoted. A colon is quoted too, as in
// `cat`, so that "FILE:LINE:" stays readable.
std::string quoteFileName(std::string_view name);

// Any other text (a column, a delimiter, an encoding, an option): always quoted.
std::string quoteText(std::string_view text);

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// The option table: every argument that begins with "-" mapped to the argument after it.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>

namespace quorbel {

// Views into the argument strings, which live as long as the process.
using OptionTable = std::unordered_map<std::string_view, std::string_view>;

// Keeps the process's argument list (main's argc and argv) for MapCLIArguments().
void StoreCLIArguments(std::span<const char* const> arguments);

// The table of the arguments that StoreCLIArguments kept.
OptionTable MapCLIArguments();

// The table of an argument list whose first entry, when there is one, is the program's path.
OptionTable MapCLIArguments(std::span<const char* const> arguments);

// The value of an option, or the empty text when the option is missing.
std::string_view lookup(const OptionTable& table, std::string_view option);

}  // namespace quorbel

// SPDX-License-Identifier: MIT
#include "option_table.hpp"

#include <cstddef>

namespace quorbel {
namespace {

// Set once by main, so that MapCLIArguments needs no parameter.
std::span<const char* const> processArguments;

bool isOption(std::string_view argument) { return argument.starts_with('-'); }

}  // namespace

void StoreCLIArguments(std::span<const char* const> arguments) { processArguments = arguments; }

OptionTable MapCLIArguments() { return MapCLIArguments(processArguments); }

OptionTable MapCLIArguments(std::span<const char* const> arguments) {
  if (!arguments.empty()) arguments = arguments.subspan(1);  // the program's own path
  OptionTable table;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!isOption(argument)) continue;
    // The value is only looked at, not consumed: it is visited (and skipped) in its own turn.
    const bool hasValue = i + 1 < arguments.size() && !isOption(arguments[i + 1]);
    table.insert_or_assign(argument, hasValue ? std::string_view(arguments[i + 1]) : "");
  }
  return table;
}

std::string_view lookup(const OptionTable& table, std::string_view option) {
  const auto entry = table.find(option);
  return entry == table.end() ? std::string_view() : entry->second;
}

}  // namespace quorbel

#include "option_table.hpp"

#include <cstddef>

namespace quorbel {
namespace {

// Filled before main runs, so that MapCLIArguments needs no parameter and opens no file.
std::span<const char* const> processArguments;

void captureArguments(int count, char** arguments, char** /*environment*/) {
  processArguments = {arguments, static_cast<std::size_t>(count)};
}

// glibc calls every function in .init_array with the process's argc, argv and environment.
using StartFunction = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".init_array")]] const StartFunction captureAtStart = &captureArguments;

bool isOption(std::string_view argument) { return argument.starts_with('-'); }

}  // namespace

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

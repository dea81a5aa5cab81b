// SPDX-License-Identifier: MIT
// quorbel-batch's command line (getopt_long): the settings to run with, a text to print
// (--help, --version), or a usage error.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "settings.hpp"

namespace quorbel::batch {

struct CommandLine {
  enum class Action : std::uint8_t { run, print, usageError };
  Action action = Action::run;
  Settings settings;
  std::string_view text;  // to print
  std::string problem;    // a usage error's message
};

// Reads the arguments (main's, the program's name first) as quorbel-batch's man page describes
// them.
CommandLine readCommandLine(std::span<char* const> argv);

}  // namespace quorbel::batch

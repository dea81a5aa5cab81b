// SPDX-License-Identifier: MIT
// What a command line asks quorbel-batch to do, in one value: the options as the readers take
// them, and the files.
#pragma once

#include <string_view>
#include <vector>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/naming.hpp"

namespace quorbel::batch {

struct Settings {
  CsvStyle style;                       // -g, -s and --output-header
  bool csv = false;                     // -c
  CsvSettings csvSettings;              // -c, -d, --no-header, -f, -w and --bom (lines too)
  Naming naming = Naming::plain;        // -f and -w, for lines and CSV
  Encoding encoding;                    // -e
  bool detect = false;                  // -e auto: each file's encoding detected instead
  std::vector<std::string_view> files;  // in order; "-" is standard input
};

}  // namespace quorbel::batch

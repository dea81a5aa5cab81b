// SPDX-License-Identifier: MIT
// What the library answers for names given in hexadecimal, one a line on standard input (an
// empty line is the empty name): the female score, the male score and the label position, for
// the JavaScript suite to hold the package's answers against. With --fold, of the names folded
// (where the library has folding).
#include <getopt.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hex_bytes.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"

namespace {

constexpr const char* program = "quorbel_js_answers";
constexpr const char* usage =
    "usage: quorbel_js_answers [--fold] < HEX_NAMES\n"
    "Prints, for each line of standard input (a name's bytes in hexadecimal), the library's\n"
    "female score, male score and label position (0 male, 1 female, 2 neither); with --fold,\n"
    "those of the name trimmed of white space and in lower case.\n";

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<option> options = {{"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {"fold", no_argument, nullptr, 'f'},
                                       {nullptr, 0, nullptr, 0}};
  bool fold = false;
  for (int c = 0; (c = getopt_long(argc, argv, "", options.data(), nullptr)) != -1;) {
    if (c == 'h') return std::fputs(usage, stdout) < 0 ? 1 : 0;
    if (c == 'V') return std::printf("%s %s\n", program, QUORBEL_VERSION) < 0 ? 1 : 0;
    if (c == 'f') {
      fold = true;
      continue;
    }
    std::fputs(usage, stderr);
    return 2;
  }
  if (optind != argc) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string out;
  std::size_t number = 0;
  for (std::string line; std::getline(std::cin, line);) {
    ++number;
    const std::optional<std::string> name = fromHex(line);
    if (!name) {
      std::fprintf(stderr, "%s: line %zu is not hexadecimal\n", program, number);
      return 1;
    }
    const quorbel::Scores scores =
        fold ? quorbel::ScoreFoldedName(*name) : quorbel::ScoreName(*name);
    out.append(std::to_string(scores.oestrogen)).append(" ");
    out.append(std::to_string(scores.testosteron)).append(" ");
    out.append(std::to_string(quorbel::LabelPosition(scores))).append("\n");
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return 1;
  }
  return 0;
}

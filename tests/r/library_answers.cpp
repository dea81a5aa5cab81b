// SPDX-License-Identifier: MIT
// What the library answers for names given in hexadecimal, one a line on standard input (an
// empty line is the empty name), or for the names of a names file: the name in hexadecimal,
// then the female score, the male score and the label position, plain and folded, for the R
// suite to hold the package's answers against.
#include <getopt.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hex_bytes.hpp"
#include "name_fixture.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"

namespace {

constexpr const char* program = "quorbel_r_answers";
constexpr const char* usage =
    "usage: quorbel_r_answers [--names FILE] [< HEX_NAMES]\n"
    "Prints, for each line of standard input (a name's bytes in hexadecimal) or each name of\n"
    "FILE (\"\\xNN\" stands for the byte NN): the name in hexadecimal, the library's female\n"
    "score, male score and label position (0 male, 1 female, 2 neither), then the same of the\n"
    "name folded (trimmed of white space and in lower case).\n";

void appendScores(std::string& out, quorbel::Scores scores) {
  out.append(" ").append(std::to_string(scores.oestrogen));
  out.append(" ").append(std::to_string(scores.testosteron));
  out.append(" ").append(std::to_string(quorbel::LabelPosition(scores)));
}

void appendAnswers(std::string& out, std::string_view name) {
  constexpr std::string_view digits = "0123456789abcdef";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    out += digits[byte >> 4];
    out += digits[byte & 0xFU];
  }
  if (name.empty()) out += "-";  // so that every line has seven fields
  appendScores(out, quorbel::ScoreName(name));
  appendScores(out, quorbel::ScoreFoldedName(name));
  out += '\n';
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<option> options = {{"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {"names", required_argument, nullptr, 'n'},
                                       {nullptr, 0, nullptr, 0}};
  const char* names = nullptr;
  for (int c = 0; (c = getopt_long(argc, argv, "", options.data(), nullptr)) != -1;) {
    if (c == 'h') return std::fputs(usage, stdout) < 0 ? 1 : 0;
    if (c == 'V') return std::printf("%s %s\n", program, QUORBEL_VERSION) < 0 ? 1 : 0;
    if (c == 'n') {
      names = optarg;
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
  if (names != nullptr) {
    if (!std::ifstream(names)) {
      std::fprintf(stderr, "%s: cannot read %s\n", program, names);
      return 1;
    }
    for (const std::string& name : loadNames(names)) appendAnswers(out, name);
  } else {
    std::size_t number = 0;
    for (std::string line; std::getline(std::cin, line);) {
      ++number;
      const std::optional<std::string> name = fromHex(line);
      if (!name) {
        std::fprintf(stderr, "%s: line %zu is not hexadecimal\n", program, number);
        return 1;
      }
      appendAnswers(out, *name);
    }
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return 1;
  }
  return 0;
}

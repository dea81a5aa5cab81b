// SPDX-License-Identifier: MIT
// What the library answers for each name of a names file, in the form the PostgreSQL suite's
// query prints: quorbel(name), the two scores, and quorbel(name, LABELS), tab-separated.
#include <getopt.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "name_fixture.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"

namespace {

// Handles the options first, then needs exactly two operands, and collects the answers for all
// names in one string that is written at the end. A failure before that point therefore leaves
// standard output empty. The exit status is 2 for wrong usage, 1 for a failed read or write and 0
// otherwise.
constexpr const char* program = "quorbel_pg_answers";
constexpr const char* usage =
    "usage: quorbel_pg_answers NAMES_FILE LABELS\n"
    "Prints, for each line of NAMES_FILE (\"\\xNN\" stands for the byte NN), the library's\n"
    "label, female score, male score and label from the comma-separated LABELS.\n";

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<option> options = {{"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {nullptr, 0, nullptr, 0}};
  // The empty short-option string leaves only the long forms; an unknown option comes back as '?'
  // and falls through to the usage text.
  for (int c = 0; (c = getopt_long(argc, argv, "", options.data(), nullptr)) != -1;) {
    if (c == 'h') return std::fputs(usage, stdout) < 0 ? 1 : 0;
    if (c == 'V') return std::printf("%s %s\n", program, QUORBEL_VERSION) < 0 ? 1 : 0;
    std::fputs(usage, stderr);
    return 2;
  }
  if (argc - optind != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  const char* const path = argv[optind];
  // Opens the file once just to report an unreadable path; the temporary stream closes again
  // before loadNames reads the names.
  if (!std::ifstream(path)) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path);
    return 1;
  }
  // A copy, so that the first column still comes from the unchanged defaults.
  quorbel::Labels labels = quorbel::defaultLabels;
  quorbel::SetLabels(labels, argv[optind + 1]);

  std::string out;
  for (const std::string& name : loadNames(path)) {
    const quorbel::Scores scores = quorbel::ScoreName(name);
    out.append(quorbel::LabelFor(quorbel::defaultLabels, scores)).append("\t");
    out.append(std::to_string(scores.oestrogen)).append("\t");
    out.append(std::to_string(scores.testosteron)).append("\t");
    out.append(quorbel::LabelFor(labels, scores)).append("\n");
  }
  // fwrite may only fill the buffer, so the flush is checked too: a full disk can show up there
  // first.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return 1;
  }
  return 0;
}

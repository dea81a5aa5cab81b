// SPDX-License-Identifier: MIT
// End to end: --bom, UTF-8's byte order mark at the start of each file's output, once: a CSV
// file's own mark (or UTF-16's, which becomes it) is not doubled, and a file whose output is
// left out leaves no mark behind.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <string>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

TEST(ByteOrderMark, OneMarkAtTheStartOfEachFilesOutput) {
  const std::string m(mark);
  const std::vector<std::string> csv = {"--bom", "-c", "name"};
  const std::vector<RunCase> cases = {
      {"name\nAnna\n", csv, m + "name,gender\nAnna,w\n"},
      {m + "name\nAnna\n", csv, m + "name,gender\nAnna,w\n"},
      {"\xFF\xFE" + utf16("name\nAnna\n", false), csv, m + "name,gender\nAnna,w\n"},
      {"sep=;\nname;x\nAnna;1\n", csv, m + "sep=;\nname;x;gender\nAnna;1;w\n"},
      {"\xF6rn\nname\nAnna\n",
       {"--bom", "-e", "auto", "--no-header", "-c", "1"},
       m + "örn," + label("örn") + "\nname," + label("name") + "\nAnna,w\n",
       "@:1: not well-formed UTF-8, so the "
       "file is read as Windows-1252"},
      // Left out, mark and all.
      {"city\nBern\n", csv, "", "@: no column 'name' in the header (1 field: 'city')", 1},
      {"", csv, "", "@: no header, so no column 'name'", 1},
      // Lines: only answers are written, so the mark is always added, even before none.
      {"Anna\nOtto\n", {"--bom"}, m + "w\nm\n"},
      {m + "Anna\n", {"--bom"}, m + label(m + "Anna") + "\n"},
      {"", {"--bom"}, m},
  };
  expectRuns(cases);

  // Each file's output begins with its own, as the page's download of it would.
  Inputs inputs;
  const std::string first = inputs.add("name\nAnna\n");
  const std::string second = inputs.add(std::string(mark) + "name\nOtto\n");
  const Outcome two = batch({"--bom", "-c", "name", first, second});
  EXPECT_EQ(shown(two.out), shown(m + "name,gender\nAnna,w\n" + m + "name,gender\nOtto,m\n"));
  EXPECT_EQ(two.status, 0);

  // On threads the same.
  std::string names = "name\n";
  std::string answers = m + "name,gender\n";
  while (names.size() < (std::size_t{3} << 20)) {
    names += "Anna\n";
    answers += "Anna,w\n";
  }
  const std::string large = inputs.add(names);
  EXPECT_TRUE(batch({"--bom", "-c", "name", large}).out == answers);
  const Outcome lines = batch({"--bom", large});
  EXPECT_TRUE(lines.out.starts_with(m + label("name") + "\nw\nw\n"));
  EXPECT_EQ(lines.out.size(), m.size() + label("name").size() + 1 + (names.size() - 5) / 5 * 2);
}

}  // namespace

// SPDX-License-Identifier: MIT
// End to end: -f (--fold) and -w (--first-word), over names and white space of any length,
// in every encoding the same answers as in UTF-8.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

TEST(Folding, FoldsNamesAndTakesTheirFirstWord) {
  const std::string names =
      "MARIA\nAnna \n  Anna Schmidt\n\xe3\x80\x80OTTO\xc2\xa0\r\n \n\n\xc3\x89MILE\n";
  expectRuns({
      {names, {}, "n\nn\nm\nn\nn\n\nn\n"},
      {names, {"-f"}, "w\nw\nm\nm\n\n\nw\n"},
      {names, {"--fold", "-s"}, "w\t1\t0\nw\t1\t0\nm\t0\t1\nm\t0\t1\n\n\nw\t1\t0\n"},
      {names, {"-w"}, "n\nw\nw\nn\n\n\nn\n"},
      {names, {"-fw"}, "w\nw\nw\nm\n\n\nw\n"},
      {names, {"--first-word", "--fold"}, "w\nw\nw\nm\n\n\nw\n"},
      {"id,name\n1,MARIA\n2,\"  Anna Schmidt\"\n3,Anna \n4, \n",
       {"-c", "name", "-fw"},
       "id,name,gender\n1,MARIA,w\n2,\"  Anna Schmidt\",w\n3,Anna ,w\n4, ,\n"},
      {"id,name\n1,MARIA\n2,  Anna Schmidt\n",
       {"-c", "name", "-f"},
       "id,name,gender\n1,MARIA,w\n2,  Anna Schmidt,m\n"},
  });
}

TEST(Folding, FoldsNamesOfAnyLengthAndWhiteSpaceOfAnyLength) {
  // Past every buffer: the name's end lies far from its start, and from the line's end.
  const std::string padding(std::size_t{3} << 20, ' ');
  const std::string text = std::string(std::size_t{3} << 20, 'x') + " KIRSTEN" + padding + "\n" +
                           padding + "Otto Anna" + padding + "\nAnna";
  expectRuns({
      {text, {"-f"}, "w\nw\nw\n"},
      {text, {"-w"}, "n\nm\nw\n"},
      {"name\n\"" + text + "\"\n", {"-c", "name", "-fw"}, "name,gender\n\"" + text + "\",n\n"},
  });
}

// White space after a name that runs past a piece of the decoded input (64 KiB of input is
// converted at a time, and a line held back is shortened past 16 KiB) must not lose the name:
// each encoding answers as the same text in UTF-8 does, streamed and (from 512 KiB on) on
// threads, in line mode and in CSV.
TEST(Folding, KeepsTheNameBeforeLongWhiteSpaceInEveryEncoding) {
  Inputs inputs;
  for (const std::size_t spaces : {std::size_t{20000}, std::size_t{40000}, std::size_t{65532},
                                   std::size_t{65536}, std::size_t{700000}}) {
    const std::string run(spaces, ' ');
    // The last line is white space alone.
    std::string lines = "ANNA";
    for (const std::string_view next : {"\nAnna", "Schmidt\n", "Otto", "Anna\r\nKirsten", "\n"})
      lines.append(run).append(next);
    lines += run;
    for (const std::string& text : {lines, "name\n\"" + lines + "\"\n"}) {
      const bool csv = text.starts_with("name");
      for (const std::string naming : {"-f", "-w", "-fw"}) {
        std::vector<std::string> options = {naming};
        if (csv) options.insert(options.end(), {"-c", "name"});
        std::vector<std::string> plain = options;
        plain.push_back(inputs.add(text));
        const Outcome expected = batch(plain);
        ASSERT_EQ(expected.status, 0);
        const std::vector<std::pair<std::vector<std::string>, std::string>> encoded = {
            {{"-e", "ISO-8859-1"}, latin1(text)},
            {{"-e", "UTF-16BE"}, utf16(text, true)},
            {{}, "\xFF\xFE" + utf16(text, false)},
        };
        for (const auto& [encoding, bytes] : encoded) {
          std::vector<std::string> arguments = options;
          arguments.insert(arguments.end(), encoding.begin(), encoding.end());
          arguments.push_back(inputs.add(bytes));
          const Outcome outcome = batch(arguments);
          // The byte order mark comes out as UTF-8's.
          const std::string marked = bytes.starts_with("\xFF\xFE") ? "\xEF\xBB\xBF" : "";
          const std::string what = shown(encoding) + " " + naming + (csv ? " CSV" : "") + " with " +
                                   std::to_string(spaces) + " spaces";
          const Outcome same = marked.empty() ? expected : batch([&] {
            std::vector<std::string> again = options;
            again.push_back(inputs.add(marked + text));
            return again;
          }());
          EXPECT_TRUE(outcome.out == same.out) << what;
          EXPECT_EQ(outcome.err, "") << what;
          EXPECT_EQ(outcome.status, 0) << what;
        }
      }
    }
  }
}

}  // namespace

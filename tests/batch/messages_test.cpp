// SPDX-License-Identifier: MIT
// End to end: what the user typed, quoted in messages so that every byte shows, and the
// locale's characters shown as they are.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

using namespace std::string_literals;

// The locale for the program's messages, for one test.
class Locale {
 public:
  // Works through the environment that the program inherits, so the object must be alive when
  // batch() is called.
  explicit Locale(const char* name) { ::setenv("LC_ALL", name, 1); }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  // Leaves LC_ALL unset whatever it held before, so the lifetimes of two such objects must not
  // overlap.
  ~Locale() { ::unsetenv("LC_ALL"); }
};

TEST(Messages, QuoteWhatTheUserTypedSoThatEveryByteShows) {
  const Locale locale("C");
  Inputs inputs;
  const std::string folder = inputs.folder() + "/";
  // Printed raw, the line feed would make the rest of the name look like a second message from the
  // program.
  const std::string forged = "a\nquorbel-batch: b";
  // A terminal would take these bytes as a command to set its window title.
  const std::string bell = "\x1b]0;title\x07";
  // This file has to exist, so that its header is read and one message quotes both a path and a
  // column.
  inputs.addNamed("\x1b[2J.csv", "x\nAnna\n");
  struct Message {
    std::vector<std::string> arguments;
    std::string err;
    int status;  // 2 for a usage error, which ends with the hint
  };
  // Quoting follows the shell: plain parts stand in '...', control bytes in $'...', so "a", LF,
  // "b" becomes 'a'$'\n''b'. A name with an apostrophe goes in double quotes instead. A shortened
  // option such as --enc is reported by its full name.
  const std::vector<Message> cases = {
      {{folder + forged},
       "'" + folder + "a'$'\\n''quorbel-batch: b': No such file or directory",
       1},
      {{folder + bell}, "'" + folder + "'$'\\033'']0;title'$'\\a': No such file or directory", 1},
      {{folder + "a:1"}, "'" + folder + "a:1': No such file or directory", 1},
      {{folder + "it's"}, "\"" + folder + "it's\": No such file or directory", 1},
      {{"-c", "first name\x1b[1m", folder + "\x1b[2J.csv"},
       "'" + folder +
           "'$'\\033''[2J.csv': no column 'first name'$'\\033''[1m' in the header (1 field: 'x')",
       1},
      {{"-c", "a\nb", "-d", "\t\x1b"},
       R"(the delimiter must be one byte, \t or tab, not ''$'\t\033')",
       2},
      {{"--\x1b]0;x\x07"}, "unrecognized option '--'$'\\033'']0;x'$'\\a'", 2},
      {{"-\x1b"}, "invalid option -- ''$'\\033'", 2},
      {{"--scores=\n"}, "option '--scores' doesn't allow an argument", 2},
      {{"--enc"}, "option '--encoding' requires an argument", 2},
  };
  for (const Message& one : cases) {
    const Outcome outcome = batch(one.arguments);
    // Usage errors, status 2, end with the hint; a file's failure, status 1, does not.
    EXPECT_EQ(shown(outcome.err),
              shown("quorbel-batch: " + one.err + "\n" + (one.status == 2 ? hint : std::string())));
    EXPECT_EQ(outcome.status, one.status) << one.err;
  }
}

TEST(Messages, ShowTheLocalesCharactersAsTheyAre) {
  Inputs inputs;
  const std::string missing = inputs.folder() + "/Björn.csv";
  // The ö is the two bytes C3 B6 in UTF-8. The C locale has no such character, so they appear in
  // octal as \303\266; under C.UTF-8 the name needs no quotes at all.
  for (const auto& [locale, shownName] : std::vector<std::pair<const char*, std::string>>{
           {"C", "'" + inputs.folder() + "/Bj'$'\\303\\266''rn.csv'"},
           {"C.UTF-8", inputs.folder() + "/Björn.csv"}}) {
    // Destroyed at the end of each round, before the next locale is set.
    const Locale chosen(locale);
    const Outcome outcome = batch({missing});
    EXPECT_EQ(outcome.err, "quorbel-batch: " + shownName + ": No such file or directory\n")
        << locale;
  }
}

}  // namespace

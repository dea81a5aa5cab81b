// SPDX-License-Identifier: MIT
#include "option_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Runs fixed argument lists through MapCLIArguments and compares each table with the expected
// pairs. tableOf puts a program path in front, since the mapping drops the first element, and
// returns a sorted map that can be compared whole. The cases fix the rules: an argument starting
// with "-" is a key, the argument after it is its value unless that starts with "-" too, and other
// arguments are ignored.
struct Case {
  std::vector<const char*> arguments;  // after the program's own path
  std::map<std::string, std::string> table;
};

// Takes the vector by value, so that inserting the path leaves the case's own list as it was for
// the failure message.
std::map<std::string, std::string> tableOf(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quorbel");
  std::map<std::string, std::string> sorted;
  for (const auto& [key, value] : quorbel::MapCLIArguments(arguments)) {
    sorted.emplace(key, value);
  }
  return sorted;
}

TEST(OptionTable, MapsEveryOptionToTheArgumentAfterIt) {
  // A repeated option replaces its earlier value even with nothing: in "-n Anna -n" the second -n
  // has no argument after it, so "Anna" gives way to "".
  const std::vector<Case> cases = {
      {{}, {}},
      {{"-n", "Anna"}, {{"-n", "Anna"}}},
      {{"-n"}, {{"-n", ""}}},
      {{"-n", "-g", "x"}, {{"-n", ""}, {"-g", "x"}}},
      {{"Anna", "-n"}, {{"-n", ""}}},
      {{"-n", "Anna", "Otto"}, {{"-n", "Anna"}}},
      {{"-n", "Anna", "-n", "Otto"}, {{"-n", "Otto"}}},
      {{"-n", "Anna", "-n"}, {{"-n", ""}}},
      {{"-n=Anna"}, {{"-n=Anna", ""}}},
      {{"-n", ""}, {{"-n", ""}}},
      {{""}, {}},
      {{"", "-g", "", "x"}, {{"-g", ""}}},
      {{"-", "x", "--n", "y", "-5"}, {{"-", "x"}, {"--n", "y"}, {"-5", ""}}},
      {{"-ng", "Anna"}, {{"-ng", "Anna"}}},
      {{"--", "-n", "Anna"}, {{"--", ""}, {"-n", "Anna"}}},
      {{"-g", "a,b", "-n", "Anna", "-x"}, {{"-g", "a,b"}, {"-n", "Anna"}, {"-x", ""}}},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets make empty arguments visible: "" and "-g" show as [][-g].
    for (const char* argument : c.arguments) shown += std::string("[") + argument + "]";
    EXPECT_EQ(tableOf(c.arguments), c.table) << "arguments: " << shown;
  }
}

TEST(OptionTable, EmptyArgumentListHasNoProgramPathToDrop) {
  EXPECT_EQ(quorbel::MapCLIArguments(std::span<const char* const>{}).size(), 0U);
  const std::vector<const char*> pathOnly = {"quorbel"};
  EXPECT_EQ(quorbel::MapCLIArguments(pathOnly).size(), 0U);
  // The path is dropped by position, even when it looks like an option.
  const std::vector<const char*> odd = {"-n", "Anna"};
  // With "-n" dropped, "Anna" follows no option and is ignored.
  EXPECT_EQ(quorbel::MapCLIArguments(odd).size(), 0U);
}

TEST(OptionTable, LookupOfMissingOptionIsEmpty) {
  const std::vector<const char*> arguments = {"quorbel", "-n", "Anna"};
  const quorbel::OptionTable table = quorbel::MapCLIArguments(arguments);
  EXPECT_EQ(quorbel::lookup(table, "-n"), "Anna");
  // A missing option reads the same as one given without a value, which the table holds as "".
  EXPECT_EQ(quorbel::lookup(table, "-g"), "");
  EXPECT_EQ(quorbel::lookup(table, "n"), "");
}

}  // namespace

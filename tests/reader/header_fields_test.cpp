// SPDX-License-Identifier: MIT
// The header's fields as the CSV reader hands them to a caller (the page offers them as columns
// and reads its preview's records with them), from a file's start or from a record's.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "reader_cases.hpp"

namespace {

using quorbel::batch::Answers;
using quorbel::batch::CsvAnnotator;
using quorbel::batch::CsvSettings;

struct HeaderCase {
  std::string_view input;
  bool atFileStart;
  std::vector<std::string> fields;
  std::size_t rest;  // the bytes left once the reader stops at the header's end
};

TEST(HeaderFields, AsTheReaderReadsThemFromAFileOrARecord) {
  const std::vector<HeaderCase> cases = {
      {"a,\"b,\"\"c\"\"\",d\r\nx\n", true, {"a", "b,\"c\"", "d"}, 2},
      {"\n1\n", true, {""}, 2},
      {"a\rb,\"c\r\"\n", true, {"a\rb", "c\r"}, 0},
      {"\xEF\xBB\xBFsep=;\na;b,c\n", true, {"a;b", "c"}, 0},  // the delimiter stays the given one
      // From a record: a byte order mark and a sep= line are its fields, not a file's head.
      {"\xEF\xBB\xBF"
       "a,b\nc\n",
       false,
       {"\xEF\xBB\xBF"
        "a",
        "b"},
       2},
      {"sep=;\na\n", false, {"sep=;"}, 2},
  };
  for (const HeaderCase& test : cases) {
    const quorbel::batch::CsvStyle style;
    const Answers answers = Answers::forCsv(style, ',');
    Collected got;
    std::vector<std::string> fields;
    const CsvSettings settings{.column = "\n",
                               .delimiter = ',',
                               .delimiterGiven = true,
                               .headerFields = &fields,
                               .atFileStart = test.atFileStart};
    CsvAnnotator reader(style, answers, settings, got.out);
    std::size_t taken = 0;
    while (taken < test.input.size() && reader.feed(test.input.substr(taken++, 1))) {
    }
    if (taken == test.input.size()) reader.finish();
    EXPECT_EQ(fields, test.fields) << test.input;
    EXPECT_EQ(test.input.size() - taken, test.rest) << test.input;
  }
}

}  // namespace

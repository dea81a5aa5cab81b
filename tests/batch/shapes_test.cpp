// SPDX-License-Identifier: MIT
// End to end: CSV files as spreadsheets and exports shape them: records of other widths, no
// header, headers in other case, a "sep=" line, tabs.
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

TEST(Shapes, FillsShortRecordsAndNamesTheFirstWideOne) {
  expectRuns({
      // A report from a user: the answer stands under "gender", not "last_name".
      {"id,first_name,last_name\n8,Kirsten\n",
       {"-c", "first_name"},
       "id,first_name,last_name,gender\n8,Kirsten,,w\n"},
      {"id,name,city\n1\n\n2,Anna\r\n3,Otto,Wien\n4,",
       {"-c", "name", "-s"},
       "id,name,city,gender,oestrogen,testosteron\n1,,,,,\n,,,,,\n2,Anna,,w,1,0\r\n"
       "3,Otto,Wien,m,0,1\n4,,,,,"},
      {"id;name\n\"1\n2\";Anna\n3\n",
       {"-c", "name", "-d", ";"},
       "id;name;gender\n\"1\n2\";Anna;w\n3;;\n"},
      // Wider records keep every field; only the first is named, by the line it begins on.
      {"id,name\n1,Anna\n\"2\n\",Otto,x\n3,Anna,x,y\n4,Otto\n",
       {"-c", "name"},
       "id,name,gender\n1,Anna,w\n\"2\n\",Otto,x,m\n3,Anna,x,y,w\n4,Otto,m\n",
       "@:3: 3 fields where the header has 2\n"},
      {"name\nAnna,\n",
       {"-c", "name"},
       "name,gender\nAnna,,w\n",
       "@:2: 2 fields where the header has 1\n"},
      // A header wider than the fill's block of delimiters.
      {std::string(100, ',') + "name\n" + std::string(100, ',') + "Anna\n1\n",
       {"-c", "name"},
       std::string(100, ',') + "name,gender\n" + std::string(100, ',') + "Anna,w\n1" +
           std::string(101, ',') + "\n"},
  });
}

TEST(Shapes, ReadsFilesWithoutAHeader) {
  expectRuns({
      {"1,Anna\n2,Otto,x\n3\n\n",
       {"--no-header", "-c", "2"},
       "1,Anna,w\n2,Otto,x,m\n3,,\n,,\n",
       "@:2: 3 fields where the first record has 2\n"},
      {"Anna\n", {"--no-header", "-c", "1", "-s"}, "Anna,w,1,0\n"},
      {"Anna\n", {"--no-header", "-c", "3"}, "Anna,\n"},  // no such field: every name is empty
      {"", {"--no-header", "-c", "1"}, ""},               // an empty file is no fault then
      {"\xEF\xBB\xBFOtto;1\n", {"--no-header", "-c", "1", "-d", ";"}, "\xEF\xBB\xBFOtto;1;m\n"},
  });
}

TEST(Shapes, NamesTheAppendedColumns) {
  expectRuns({
      {"name\nAnna\n",
       {"-c", "name", "--output-header", "Geschlecht"},
       "name,Geschlecht\nAnna,w\n"},
      {"name\nAnna\n", {"-c", "name", "--output-header=g,f,m", "-s"}, "name,g,f,m\nAnna,w,1,0\n"},
      {"name\nAnna\n",
       {"-s", "-c", "name", "--output-header=,a;b,\"q\""},
       "name,,a;b,\"\"\"q\"\"\"\nAnna,w,1,0\n"},
      {"name\nAnna\n", {"-c", "name", "-d", ";", "--output-header=a;b"}, "name;\"a;b\"\nAnna;w\n"},
      {"Anna\n", {"--no-header", "-c", "1", "--output-header=x"}, "Anna,w\n"},
  });
}

TEST(Shapes, MatchesTheColumnExactlyFirstThenInOtherCaseAndWhiteSpace) {
  expectRuns({
      {"id,first_name \nAnna,Otto\n", {"-c", "first_name"}, "id,first_name ,gender\nAnna,Otto,m\n"},
      {"ID,\"\tFirst_Name \"\nAnna,Otto\n",
       {"-c", " FIRST_name"},
       "ID,\"\tFirst_Name \",gender\nAnna,Otto,m\n"},
      {"Name,name\nAnna,Otto\n", {"-c", "name"}, "Name,name,gender\nAnna,Otto,m\n"},  // exact first
      {"Name,NAME \nAnna,Otto\n",  // two fields match loosely: neither
       {"-c", "name"},
       "",
       "@: no column 'name' in the header (2 fields: 'Name', 'NAME ')\n",
       1},
      {"1,name\nAnna,Otto\n",
       {"-c", "1"},
       "1,name,gender\nAnna,Otto,w\n"},  // a header before a number
      {"x,Naming\nAnna,Otto\n",
       {"-c", "name"},
       "",
       "@: no column 'name' in the header (2 fields: 'x', 'Naming')\n",
       1},
  });
}

TEST(Shapes, SaysWhatTheHeaderHoldsWhenItLacksTheColumn) {
  const std::string longField(90, 'y');
  expectRuns({
      {"Nr;Vorname;Ort\n1;Anna;Bern\n",
       {"-c", "Vorname"},
       "",
       "@: no column 'Vorname' in the header (1 field: 'Nr;Vorname;Ort'); it holds ';': try -d "
       "';'\n",
       1},
      {"Nr\tVorname|x\tOrt\n",
       {"-c", "Vorname"},
       "",
       "@: no column 'Vorname' in the header (1 field: 'Nr'$'\\t''Vorname|x'$'\\t''Ort'); it holds "
       "''$'\\t': try -d tab\n",
       1},
      {"a|b|c,d\n",
       {"-c", "x"},
       "",
       "@: no column 'x' in the header (2 fields: 'a|b|c', 'd'); it holds '|': try -d '|'\n",
       1},
      // The delimiter in use is not suggested.
      {"a;b,c|d\n",
       {"-c", "x", "-d", ";"},
       "",
       "@: no column 'x' in the header (2 fields: 'a', 'b,c|d'); it holds '|': try -d '|'\n",
       1},
      {"a,,b\n", {"-c", "x"}, "", "@: no column 'x' in the header (3 fields: 'a', '', 'b')\n", 1},
      {"1,2,3,4,5,6,7,8,9,10,11,12\n",
       {"-c", "x"},
       "",
       "@: no column 'x' in the header (12 fields: '1', '2', '3', '4', '5', '6', '7', '8', '9', "
       "'10', ...)\n",
       1},
      {longField + ",\"a\"\"b\"\n",
       {"-c", "x"},
       "",
       "@: no column 'x' in the header (2 fields: '" + std::string(80, 'y') + "'..., 'a\"b')\n",
       1},
  });
}

TEST(Shapes, TakesTheDelimiterFromASepLine) {
  expectRuns({
      {"sep=;\nNr;Vorname\n1;Anna\n", {"-c", "vorname"}, "sep=;\nNr;Vorname;gender\n1;Anna;w\n"},
      {"\xEF\xBB\xBFsep=\t\r\nNr\tVorname\r\n1\tAnna\r\n",
       {"-c", "2", "-s"},
       "\xEF\xBB\xBFsep=\t\r\nNr\tVorname\tgender\toestrogen\ttestosteron\r\n1\tAnna\tw\t1\t0\r\n"},
      // -d wins; the line is still no record.
      {"sep=;\nNr,Vorname\n1,Anna\n",
       {"-c", "Vorname", "-d", ","},
       "sep=;\nNr,Vorname,gender\n1,Anna,w\n"},
      {"sep=;\n1;Anna\n", {"--no-header", "-c", "2"}, "sep=;\n1;Anna;w\n"},
      // A label with the new delimiter is quoted by it.
      {"sep=;\nname\nAnna\n", {"-c", "name", "-g", "m,w;x"}, "sep=;\nname;gender\nAnna;\"w;x\"\n"},
      // Not a hint: another line, or more after the byte.
      {"sep=;x\nname\n",
       {"-c", "name"},
       "",
       "@: no column 'name' in the header (1 field: 'sep=;x'); it holds ';': try -d ';'\n",
       1},
      {"Sep=;\n", {"-c", "Sep=;"}, "Sep=;,gender\n"},
      {"sep=;", {"-c", "name"}, "", "@: no header, so no column 'name'\n", 1},
  });
}

TEST(Shapes, TakesATabForTheDelimiterAsCutAndSortUsersWriteIt) {
  for (const std::vector<std::string>& spelling :
       std::vector<std::vector<std::string>>{{"-d", "\t"},
                                             {"-d", "\\t"},
                                             {"-d", "tab"},
                                             {"-dtab"},
                                             {"--delimiter=tab"},
                                             {"--delimiter=\\t"},
                                             {"--delimiter", "tab"}}) {
    std::vector<std::string> options = {"-c", "name"};
    options.insert(options.end(), spelling.begin(), spelling.end());
    expectRuns({{"id\tname\n1\tOtto\n", options, "id\tname\tgender\n1\tOtto\tm\n"}});
  }
  expectRuns({
      {"atb\nxtAnna\n", {"-c", "2", "-d", "t"}, "atbtgender\nxtAnnatw\n"},  // one byte as ever
      {"a\\b\nx\\Otto\n", {"-c", "2", "-d", "\\"}, "a\\b\\gender\nx\\Otto\\m\n"},
  });
}

}  // namespace

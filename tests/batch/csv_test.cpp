// SPDX-License-Identifier: MIT
// End to end: CSV, the answer fields appended to every record, a header for each file.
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

// Each case gives the input, the options and the expected output, byte for byte. The answer goes
// in just before a record's own line end, so CRLF and LF may alternate within one file, and a last
// record without a line end stays without one. The string literals' s suffix is needed for the
// case with zero bytes, as a plain literal would end at the first of them.
TEST(Csv, AppendsTheAnswerToEveryRecord) {
  using namespace std::string_literals;
  // A column is looked up by header name before it is taken as a number: with -c 2 and the header
  // "2,Vorname" it is Anna that is answered, not Otto. Short records are filled up to the header's
  // width first: "1" under "id,name" becomes "1,," with one delimiter for the missing name and one
  // for the empty answer. Answer fields are quoted when they hold the delimiter: with -d 2,
  // Kirsten's scores 6 and 2 are written as 6 and "2".
  expectAnswers({
      {"name,city\nAnna,Bern\nOtto,Wien\n",
       {"-c", "name"},
       "name,city,gender\nAnna,Bern,w\nOtto,Wien,m\n"},
      {"name,city\n\"Anna, Maria\",Bern\n",
       {"-c", "name"},
       "name,city,gender\n\"Anna, Maria\",Bern,w\n"},
      {"name\n\"Ot\"\"to\"\n\"\"\"Anna\"\"\"\n",
       {"-c", "name"},  // doubled quotes: Ot"to, "Anna"
       "name,gender\n\"Ot\"\"to\",m\n\"\"\"Anna\"\"\",n\n"},
      {"id,name\n1,\"Otto\nMaria\"\n2,\"Anna\r\nOtto\"\n",
       {"-c", "name"},  // line breaks inside
       "id,name,gender\n1,\"Otto\nMaria\",w\n2,\"Anna\r\nOtto\",m\n"},
      {"name\r\nAnna\r\nOtto\nAlex\r\n",
       {"-c", "name"},
       "name,gender\r\nAnna,w\r\nOtto,m\nAlex,n\r\n"},
      {"name\r\n\"Anna\"\r\n", {"--csv=name"}, "name,gender\r\n\"Anna\",w\r\n"},
      {"Nr;Vorname;Ort\n1;Anna;Bern\n2;\"Ot;to\";Wien\n",
       {"-c", "Vorname", "-d", ";"},
       "Nr;Vorname;Ort;gender\n1;Anna;Bern;w\n2;\"Ot;to\";Wien;m\n"},
      {"Nr\tVorname\n1\tAnna\n",
       {"-c", "Vorname", "--delimiter=\t"},
       "Nr\tVorname\tgender\n1\tAnna\tw\n"},
      {"Nr,Vorname\n1,Otto\n", {"-c", "2"}, "Nr,Vorname,gender\n1,Otto,m\n"},      // by number
      {"2,Vorname\nAnna,Otto\n", {"-c", "2"}, "2,Vorname,gender\nAnna,Otto,w\n"},  // a header first
      {"\"first name\",\"x\"\"y\"\nAnna,Otto\n",
       {"-c", "x\"y"},
       "\"first name\",\"x\"\"y\",gender\nAnna,Otto,m\n"},
      {"\"first name\",x\nAnna,Otto\n",
       {"-c", "first name"},
       "\"first name\",x,gender\nAnna,Otto,w\n"},
      {"id,name\n1\n2,\n3,Otto\n\n",
       {"-c", "name"},
       "id,name,gender\n1,,\n2,,\n3,Otto,m\n,,\n"},           // short, empty: filled
      {"name\nAnna", {"-c", "name"}, "name,gender\nAnna,w"},  // no line end at the end
      {"name", {"-c", "name"}, "name,gender"},
      {"\xEF\xBB\xBFname\nOtto\n", {"-c", "name"}, "\xEF\xBB\xBFname,gender\nOtto,m\n"},
      {"\xEF\xBB\xBF\"name\"\nOtto\n", {"-c", "name"}, "\xEF\xBB\xBF\"name\",gender\nOtto,m\n"},
      {"\xEF\xBBname\nOtto\n", {"-c", "\xEF\xBBname"}, "\xEF\xBBname,gender\nOtto,m\n", 1},
      {"name\nAn\"na\n\"An\"na\nAn\rna\n",
       {"-c", "name"},  // quotes and CR as ordinary bytes
       "name,gender\nAn\"na,w\n\"An\"na,w\nAn\rna,w\n"},
      {"name\nOtto\0\n\0Anna\n"s, {"-c", "name"}, "name,gender\nOtto\0,n\n\0Anna,w\n"s},
      {"name\nKirsten\n\nAlex\n",
       {"-c", "name", "-s"},
       "name,gender,oestrogen,testosteron\nKirsten,w,6,2\n,,,\nAlex,n,0,0\n"},
      {"n;x\nOtto;1\nAnna;2\nAlex;3\n",
       {"-c", "n", "-d", ";", "-g", "\"m\",w;x,a\nb"},
       "n;x;gender\nOtto;1;\"\"\"m\"\"\"\nAnna;2;\"w;x\"\nAlex;3;\"a\nb\"\n"},
      {"n\nKirsten\n",
       {"-c", "n", "-s", "-d", "2"},
       "n2gender2oestrogen2testosteron\nKirsten2w262\"2\"\n"},
      {"n1x\nOtto1y\n",
       {"-c", "n", "-d", "1", "-s"},
       "n1x1gender1oestrogen1testosteron\nOtto1y1m101\"1\"\n"},
  });
}

// The name column is looked up anew in each file: it is the first in one and the second in the
// other. An index kept from the first file would score "2" instead of Otto.
TEST(Csv, GivesEachFileItsOwnHeader) {
  Inputs inputs;
  const std::string first = inputs.add("name,x\nAnna,1\n");
  const std::string second = inputs.add("x,name\n2,Otto\n");
  const Outcome outcome = batch({"-c", "name", first, second});
  EXPECT_EQ(outcome.out, "name,x,gender\nAnna,1,w\nx,name,gender\n2,Otto,m\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

}  // namespace

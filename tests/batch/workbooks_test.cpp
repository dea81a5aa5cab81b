// SPDX-License-Identifier: MIT
// End to end: a workbook or an archive (a zip file: .xlsx, .ods or another; an OLE file: an old
// .xls or an encrypted workbook) is refused by its first bytes, named and with what to do,
// before a byte of it is answered; the other files are still read.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch_files.hpp"
#include "run_binary.hpp"

namespace {

// Gives the low byte first, the order zip fields use: little(6000, 4) is 70 17 00 00 in hex. Bits
// beyond the given bytes are dropped silently.
std::string little(std::size_t value, int bytes) {
  std::string text;
  for (int at = 0; at < bytes; ++at) text += static_cast<char>((value >> (8 * at)) & 0xFFU);
  return text;
}

// Computes the checksum zip stores for each entry, bit by bit without a table. The register starts
// as all ones and is inverted at the end, so empty data gives 0.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const char byte : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise extend its sign into the upper 24
    // bits.
    crc ^= static_cast<unsigned char>(byte);
    // 0U - 1U is all ones and 0U - 0U is zero, so the constant is mixed in only when the bit
    // shifted out was set.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1U) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

struct Entry {
  std::string name;
  std::string data;
};

// A zip archive of stored entries, as a workbook program lays one out: the entries, then the
// central directory and its end.
std::string zip(const std::vector<Entry>& entries) {
  std::string archive;
  std::string directory;
  for (const Entry& entry : entries) {
    // The 26 bytes that an entry's local header and its directory record share, in the same order.
    // Method 0 means stored, so both size fields hold the same number.
    const std::string common = little(20, 2) + little(0, 2) + little(0, 2) + little(0, 4) +
                               little(crc32(entry.data), 4) + little(entry.data.size(), 4) +
                               little(entry.data.size(), 4) + little(entry.name.size(), 2) +
                               little(0, 2);
    // Must come before the entry is appended: archive.size() is still the offset of its local
    // header. After "[Content_Types].xml" with "<Types/>", the next offset is 30 + 19 + 8 = 57.
    directory += "PK\x01\x02" + little(20, 2) + common + little(0, 2) + little(0, 2) +
                 little(0, 2) + little(0, 4) + little(archive.size(), 4) + entry.name;
    archive += "PK\x03\x04" + common + entry.name + entry.data;
  }
  // Without entries only this end record of 22 bytes is left, so an empty archive begins with PK
  // 05 06 instead of PK 03 04.
  return archive + directory + "PK\x05\x06" + little(0, 4) + little(entries.size(), 2) +
         little(entries.size(), 2) + little(directory.size(), 4) + little(archive.size(), 4) +
         little(0, 2);
}

const std::string xlsxAdvice =
    "looks like an .xlsx workbook; save it as CSV, or open it in the page";
const std::string zipAdvice = "looks like a zip archive, not text; unpack it first";

TEST(Workbooks, RefusedByTheirFirstBytesWithWhatToDo) {
  const Entry types{"[Content_Types].xml", "<Types/>"};
  const Entry sheet{"xl/worksheets/sheet1.xml", "<worksheet/>"};
  const std::string ods = "application/vnd.oasis.opendocument.spreadsheet";
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0');
  struct Refused {
    std::string what;
    std::string bytes;
    std::string advice;
  };
  // The docx case shares "[Content_Types].xml" with the workbooks yet gets the general advice, so
  // that part alone must not decide. The 6000 byte part pushes the next entry's header far from
  // the start.
  const std::vector<Refused> files = {
      {"xlsx",
       zip({types, {"_rels/.rels", "<Relationships/>"}, {"xl/workbook.xml", "<w/>"}, sheet}),
       xlsxAdvice},
      {"xlsx, its parts in another order", zip({{"docProps/app.xml", "<a/>"}, sheet, types}),
       xlsxAdvice},
      {"xlsx with a large first part", zip({{"xl/media/a.png", std::string(6000, 'x')}, types}),
       xlsxAdvice},
      {"ods", zip({{"mimetype", ods}, {"content.xml", "<c/>"}}),
       "looks like an .ods spreadsheet; save it as CSV, or open it in the page"},
      {"odt", zip({{"mimetype", "application/vnd.oasis.opendocument.text"}}), zipAdvice},
      {"docx", zip({types, {"word/document.xml", "<d/>"}}), zipAdvice},
      {"zip", zip({{"names.txt", "Anna\n"}}), zipAdvice},
      {"empty zip", zip({}), zipAdvice},
      {"spanned zip", "PK\x07\x08" + zip({types, sheet}), xlsxAdvice},
      {"old .xls or encrypted", ole,
       "looks like an old .xls workbook or an encrypted one; save it as CSV"},
  };
  Inputs inputs;
  const std::string good = inputs.add("name\nAnna\n");
  for (const Refused& file : files) {
    const std::string path = inputs.add(file.bytes);
    // The first element names its type because the loop cannot deduce one from bare braces.
    for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                    {"-c", "name"},
                                                    {"-e", "auto", "--bom"},
                                                    {"-e", "UTF-16LE"}}) {
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.end(), {path, good});
      const Outcome outcome = batch(arguments);
      const bool csv = options.size() == 2 && options[0] == "-c";
      // Only the good file contributes output. The UTF-16LE run falls through to "", which is not
      // compared; its message and status still are.
      const std::string goodOut = csv               ? "name,gender\nAnna,w\n"
                                  : options.empty() ? label("name") + "\nw\n"
                                  : options[0] == "-e" && options[1] == "auto"
                                      ? std::string(mark) + label("name") + "\nw\n"
                                      : "";
      if (options.empty() || csv || options[1] == "auto") {
        EXPECT_EQ(shown(outcome.out), shown(goodOut)) << file.what << shown(options);
      }
      EXPECT_TRUE(outcome.err.starts_with("quorbel-batch: " + path + ": " + file.advice + "\n"))
          << file.what << shown(options) << outcome.err;
      EXPECT_EQ(outcome.status, 1) << file.what;
    }
    // From a pipe too, nothing of it answered.
    ::setenv("IN", path.c_str(), 1);
    // sh takes the argument after the script as $0, here the binary, and the pipeline's status is
    // that of its last command. The path travels in IN, so it needs no quoting inside the script.
    const Outcome piped =
        run({"/bin/sh", {"sh", "-c", R"(cat "$IN" | "$0" -e auto)", QUORBEL_BATCH_BINARY}});
    EXPECT_EQ(piped.out, "") << file.what;
    EXPECT_EQ(piped.err, "quorbel-batch: standard input: " + file.advice + "\n") << file.what;
    EXPECT_EQ(piped.status, 1);
  }
}

TEST(Workbooks, TextThatBeginsLikeOneIsRead) {
  // Each input stops short of a full signature: one to three bytes of it, then a newline or the
  // end of the file.
  const std::vector<RunCase> cases = {
      {"PK\n", {}, label("PK") + "\n"},
      {"P", {}, label("P") + "\n"},
      {"PK\x03", {}, label("PK\x03") + "\n"},
      {"\xD0\xCF\x11\n", {"-e", "ISO-8859-1"}, label("ÐÏ\x11") + "\n"},
  };
  expectRuns(cases);
}

}  // namespace

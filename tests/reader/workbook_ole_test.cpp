// SPDX-License-Identifier: MIT
// An OLE file's directory followed sector by sector, as the check asks for the ranges, to tell
// an encrypted workbook from an old .xls; and the words for every way a workbook is refused.
#include "quorbel/reader/workbook_ole.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/diagnostic.hpp"

namespace {

using quorbel::batch::OleVerdict;

// Least significant byte first, as OLE stores its numbers: 0xFFFFFFFE becomes FE FF FF FF. It
// overwrites in place, so the string must already reach past at + 3.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t byte = 0; byte < 4; ++byte)
    bytes[at + byte] = static_cast<char>((value >> (8 * byte)) & 0xFFU);
}

// A directory entry named so (UTF-16LE), of this type.
std::string entry(std::string_view name, char type) {
  // The zeros supply the high byte of each UTF-16 unit and the terminator, so a name has to be
  // ASCII and at most 31 characters long to stay within its 64 bytes.
  std::string bytes(128, '\0');
  for (std::size_t at = 0; at < name.size(); ++at) bytes[2 * at] = name[at];
  // The name's length in bytes, terminator included: "Book" gives 2 * (4 + 1) = 10.
  bytes[64] = static_cast<char>(2 * (name.size() + 1));
  bytes[66] = type;
  return bytes;
}

// An OLE file of 512-byte sectors: the allocation table in sector 0, and the directory in
// sectors 1 and 2, one after the other, with these entries (four a sector).
std::string oleFile(const std::vector<std::string>& entries) {
  // The header takes the first 512 bytes, so sector n starts at 512 * (n + 1): the table at 512,
  // the directory at 1024 and 1536.
  std::string file(std::size_t{512} * 4, '\0');
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  file[30] = 9;        // 512-byte sectors
  put32(file, 48, 1);  // the directory's first sector
  // These 109 slots fill the header from byte 76 to its end at 512. They are marked unused first,
  // then slot 0 is overwritten, so the order matters.
  for (std::size_t index = 0; index < 109; ++index) put32(file, 76 + 4 * index, 0xFFFFFFFFU);
  put32(file, 76, 0);  // the allocation table's sector
  const std::size_t table = 512;
  // Slot 0 marks the table's own sector, slot 1 leads on to sector 2, and slot 2 ends the chain.
  put32(file, table, 0xFFFFFFFDU);
  put32(file, table + 4, 2);
  put32(file, table + 8, 0xFFFFFFFEU);
  // Entries past the eighth are dropped. The fifth lands at 1024 + 512 = 1536, so it is found only
  // by following the chain.
  for (std::size_t index = 0; index < entries.size() && index < 8; ++index)
    file.replace(1024 + 128 * index, 128, entries[index]);
  return file;
}

OleVerdict check(std::string_view file) {
  quorbel::batch::OleDirectory directory;
  // A size of 0 means that nothing more is wanted. The limit of 100 steps turns a directory that
  // keeps asking into a failed case instead of a hang.
  for (int step = 0; step < 100 && directory.wanted().size != 0; ++step) {
    const auto range = directory.wanted();
    // substr throws for an offset past the end, so such a range is answered with an empty view;
    // one that merely runs over the end comes back shortened.
    directory.give(range.offset >= file.size() ? std::string_view()
                                               : file.substr(range.offset, range.size));
  }
  return directory.verdict();
}

TEST(OleDirectory, TellsAnEncryptedWorkbookFromAnOldXls) {
  const std::string root = entry("Root Entry", 5);
  const std::string other = entry("SummaryInformation", 2);
  struct Case {
    std::string what;
    std::string file;
    OleVerdict verdict;
  };
  // The fifth entry starts at 1536 and keeps 100 of its 128 bytes. Its name and type survive the
  // cut, yet the verdict must be other.
  std::string cut = oleFile({root, other, other, other, entry("EncryptedPackage", 2)});
  cut.resize(1536 + 100);
  // "\x06" stands in a literal of its own because a hex escape would swallow the D and a of
  // "DataSpaces" as further digits.
  const std::vector<Case> cases = {
      {"encrypted, in the directory's second sector",
       oleFile({root,
                entry("\x06"
                      "DataSpaces",
                      1),
                other, other, entry("EncryptionInfo", 2), entry("EncryptedPackage", 2)}),
       OleVerdict::encrypted},
      {"an old .xls", oleFile({root, entry("Workbook", 2), other}), OleVerdict::oldWorkbook},
      {"an older one's Book", oleFile({root, other, other, other, entry("Book", 2)}),
       OleVerdict::oldWorkbook},
      {"neither (a Word document)", oleFile({root, entry("WordDocument", 2), other}),
       OleVerdict::other},
      {"a name that only begins so", oleFile({root, entry("Workbooks", 2)}), OleVerdict::other},
      {"cut short", cut, OleVerdict::other},
      {"no OLE header", std::string(600, 'x'), OleVerdict::other},
  };
  for (const Case& test : cases) EXPECT_EQ(check(test.file), test.verdict) << test.what;
}

TEST(WorkbookDiagnostic, EveryRefusalWorded) {
  using quorbel::batch::FileFormat;
  using quorbel::batch::WorkbookFault;
  struct Case {
    FileFormat format;
    WorkbookFault fault;
    std::string_view part;
    std::string_view said;
  };
  const std::vector<Case> cases = {
      {FileFormat::ole, WorkbookFault::encrypted, "",
       "k.xlsx: a password-protected workbook; save it without its password first"},
      {FileFormat::ods, WorkbookFault::encrypted, "",
       "k.xlsx: a password-protected workbook; save it without its password first"},
      {FileFormat::ole, WorkbookFault::oldWorkbook, "",
       "k.xlsx: an old .xls workbook; save it as .xlsx, .ods or CSV"},
      {FileFormat::ole, WorkbookFault::otherOle, "",
       "k.xlsx: looks like an old .xls workbook or an encrypted one; save it as CSV"},
      {FileFormat::xlsx, WorkbookFault::missingPart, "xl/workbook.xml",
       "k.xlsx: not an .xlsx workbook after all: it lacks 'xl/workbook.xml'"},
      {FileFormat::ods, WorkbookFault::notInflated, "content.xml",
       "k.xlsx: not an .ods spreadsheet after all: 'content.xml' cannot be unpacked"},
      {FileFormat::xlsx, WorkbookFault::illFormed, "xl/worksheets/sheet1.xml",
       "k.xlsx: not an .xlsx workbook after all: 'xl/worksheets/sheet1.xml' is not well-formed"},
      {FileFormat::xlsx, WorkbookFault::noSheet, "", "k.xlsx: an .xlsx workbook without a sheet"},
  };
  for (const Case& test : cases) {
    // The path stays k.xlsx while the format changes, so the wording has to follow the format and
    // not the file's extension.
    const auto diagnostic =
        quorbel::batch::workbookDiagnostic({"k.xlsx", false}, test.format, test.fault, test.part);
    EXPECT_TRUE(diagnostic.fails());
    EXPECT_EQ(quorbel::batch::formatDiagnostic(diagnostic), test.said);
  }
}

}  // namespace

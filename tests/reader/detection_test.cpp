// SPDX-License-Identifier: MIT
// What the page and -e auto share: the detection of a whole input's encoding, fed whole or in
// pieces of any size, and decided as early as the bytes allow (and of a file on threads, as
// whole); Windows-1252's table as iconv has it; and the formats of files that are not text,
// from their first bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/encoding_detection.hpp"
#include "quorbel/reader/file_format.hpp"
#include "quorbel/reader/iconv_encoding.hpp"
#include "quorbel/reader/parallel_detection.hpp"
#include "reader_cases.hpp"
#include "shown_bytes.hpp"

namespace {

using quorbel::batch::Detection;
using quorbel::batch::FileFormat;
using Kind = Detection::Kind;

struct DetectionCase {
  std::string input;
  Kind kind;
  bool fromMark = false;
  std::uint64_t notUtf8Line = 0;
  std::size_t decidedAfter = 0;  // bytes after which feed() says no more are needed (0: the end)
};

TEST(Detection, AMarkElseTheWholeInputDecides) {
  const std::string late = std::string(100, 'a') + "\nBjörn\nSören\nZo\xEB\n";
  const std::vector<DetectionCase> cases = {
      {"", Kind::utf8},
      {"Anna\nBjörn\n", Kind::utf8},
      {"\xEF\xBB\xBF", Kind::utf8, true, 0, 3},
      {"\xEF\xBB\xBF"
       "Bj\xF6rn",
       Kind::utf8, true, 0, 3},
      {"\xFF\xFE", Kind::utf16Little, true, 0, 2},
      {std::string("\xFF\xFE\0\0", 4), Kind::utf16Little, true, 0, 2},
      {"\xFE\xFF"
       "A",
       Kind::utf16Big, true, 0, 2},
      {"\xEF\xBB", Kind::windows1252, false, 1},  // a mark's head, cut: ill-formed
      {"\xFF", Kind::windows1252, false, 1},
      {"\xFF"
       "A",
       Kind::windows1252, false, 1, 2},
      {"Anna\nBj\xF6rn\n", Kind::windows1252, false, 2, 8},
      {late, Kind::windows1252, false, 4, late.size()},
      {"Anna\nJos\xC3", Kind::windows1252, false, 2},            // a character open at the end
      {"Anna\n\xED\xA0\x80\n", Kind::windows1252, false, 2, 7},  // a surrogate
  };
  for (const DetectionCase& one : cases) {
    for (std::size_t piece = 1; piece <= one.input.size() + 1; ++piece) {
      quorbel::batch::EncodingDetector detector;
      std::size_t fed = 0;
      bool open = true;
      for (std::size_t at = 0; open && at < one.input.size(); at += piece) {
        const std::string_view bytes = std::string_view(one.input).substr(at, piece);
        open = detector.feed(bytes);
        fed = at + bytes.size();
      }
      const Detection got = detector.finish();
      const std::string what = shown(one.input) + " in pieces of " + std::to_string(piece);
      EXPECT_EQ(got.kind, one.kind) << what;
      EXPECT_EQ(got.fromMark, one.fromMark) << what;
      EXPECT_EQ(got.notUtf8Line, one.notUtf8Line) << what;
      // Decided no later than the piece that holds the deciding byte.
      if (one.decidedAfter != 0) {
        EXPECT_FALSE(open) << what;
        EXPECT_LT(fed - 1, (one.decidedAfter - 1) / piece * piece + piece) << what;
      }
    }
    const Detection whole = quorbel::batch::detectEncoding(one.input);
    EXPECT_EQ(whole.kind, one.kind) << shown(one.input);
  }
  EXPECT_EQ(quorbel::batch::detectEncoding("\xF6").name(), "Windows-1252");
  EXPECT_EQ(quorbel::batch::detectEncoding("\xFE\xFF").name(), "UTF-16BE");
}

TEST(Detection, Windows1252AsIconvHasIt) {
  const quorbel::batch::ByteTable& own = quorbel::batch::windows1252Table();
  const quorbel::batch::ByteTable iconv = quorbel::batch::namedEncoding("WINDOWS-1252")->table();
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(own.length[byte], iconv.length[byte]) << byte;
    EXPECT_EQ(
        std::string_view(reinterpret_cast<const char*>(&own.utf8[byte]), own.length[byte]),
        std::string_view(reinterpret_cast<const char*>(&iconv.utf8[byte]), iconv.length[byte]))
        << byte;
  }
  EXPECT_EQ(own.longest, iconv.longest);
  EXPECT_TRUE(own.asciiAsIs);
  // Read so, a file's decoding names the line that chose it.
  const quorbel::batch::Encoding encoding =
      quorbel::batch::detectedEncoding(quorbel::batch::detectEncoding("Anna\nBj\xF6rn\n"));
  const quorbel::batch::Decoding decoding = encoding.forFile("");
  EXPECT_EQ(decoding.kind, quorbel::batch::Decoding::Kind::table);
  EXPECT_EQ(decoding.shown, "Windows-1252");
  EXPECT_EQ(decoding.notUtf8Line, 2U);
  const quorbel::batch::Encoding marked =
      quorbel::batch::detectedEncoding(quorbel::batch::detectEncoding("\xFE\xFF"));
  EXPECT_TRUE(marked.forFile("\xFE\xFF").fromMark);
  EXPECT_EQ(marked.forFile("\xFE\xFF").kind, quorbel::batch::Decoding::Kind::utf16);
}

// Stretches of a file checked at once detect as the whole file does, wherever a cut falls:
// inside characters, among stray continuation bytes, at an ill-formed byte, or at the end.
TEST(Detection, FileOnThreadsAsWhole) {
  std::mt19937 random(20270102);
  static constexpr std::array<std::string_view, 10> pieces = {
      "a", "\n", "ö", "€", "😀", "\x80", "\xC3", "\xF0\x9F", "\xFF", "\xEF\xBB\xBF"};
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const std::size_t count = random() % 24;
    // Mostly well-formed, so that a late fault is what a stretch must find.
    for (std::size_t index = 0; index < count; ++index)
      input += pieces[random() % (round % 3 == 0 ? pieces.size() : 5)];
    const Detection whole = quorbel::batch::detectEncoding(input);
    const MemoryFile file(input);
    ASSERT_GE(file.fd(), 0);
    for (const unsigned threads : {1U, 2U, 3U, 7U}) {
      int error = 0;
      const Detection got = quorbel::batch::detectFileInParallel(
          file.fd(), 0, static_cast<long long>(input.size()), threads, error);
      const std::string what = shown(input) + " on " + std::to_string(threads);
      EXPECT_EQ(error, 0) << what;
      EXPECT_EQ(got.kind, whole.kind) << what;
      EXPECT_EQ(got.fromMark, whole.fromMark) << what;
      EXPECT_EQ(got.notUtf8Line, whole.notUtf8Line) << what;
    }
  }
}

TEST(FileFormat, UndecidedOnlyWhileTheBytesMayBeginAWorkbook) {
  const std::string ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const std::string entry =
      std::string("PK\x03\x04") + std::string(22, '\0') + std::string("\x08\0\0\0", 4) + "names.tx";
  struct Case {
    std::string head;
    bool ended;
    FileFormat format;
  };
  const std::vector<Case> cases = {
      {"", false, FileFormat::undecided},
      {"", true, FileFormat::text},
      {"P", false, FileFormat::undecided},
      {"P", true, FileFormat::text},
      {"PK\x03", false, FileFormat::undecided},
      {"PK\x05\x06", false, FileFormat::zip},
      {"PA", false, FileFormat::text},
      {"Anna\n", false, FileFormat::text},
      {"\xD0\xCF\x11", false, FileFormat::undecided},
      {ole, false, FileFormat::ole},
      {ole.substr(0, 7) + "x", false, FileFormat::text},
      {entry, false, FileFormat::undecided},  // a zip, but its names may yet tell more
      {entry, true, FileFormat::zip},
      {entry + std::string(4096, 'x'), false, FileFormat::zip},
      {"PK\x07\x08", true, FileFormat::zip},
  };
  for (const Case& one : cases)
    EXPECT_EQ(quorbel::batch::fileFormatOf(one.head, one.ended), one.format)
        << shown(one.head) << " " << one.ended;
}

}  // namespace

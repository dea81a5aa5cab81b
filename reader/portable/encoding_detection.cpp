// SPDX-License-Identifier: MIT
#include "quorbel/reader/encoding_detection.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorbel::batch {

namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleMark = "\xFF\xFE";
constexpr std::string_view utf16BigMark = "\xFE\xFF";

// Windows-1252's characters for 80..9F (0: none); A0..FF are Latin-1's.
constexpr std::array<char32_t, 32> windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Builds the UTF-8 form of each Windows-1252 byte ahead of time. Byte 0x80 stands for U+20AC,
// which takes the three-byte branch and becomes E2 82 AC.
ByteTable makeWindows1252() {
  ByteTable table;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char32_t point = byte >= 0x80 && byte < 0xA0 ? windows1252High[byte - 0x80] : byte;
    // A 0 in the table marks a byte without a character, whose entry is left as it was
    // constructed. Byte 0 itself is a real character and must not be skipped.
    if (point == 0 && byte != 0) continue;
    std::array<char, 4> bytes{};
    std::size_t length = 1;
    if (point < 0x80) {
      bytes[0] = static_cast<char>(point);
    } else if (point < 0x800) {
      // Byte 0xE9 comes here: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
      bytes = {static_cast<char>(0xC0U | point >> 6U), static_cast<char>(0x80U | (point & 0x3FU))};
      length = 2;
    } else {
      bytes = {static_cast<char>(0xE0U | point >> 12U),
               static_cast<char>(0x80U | ((point >> 6U) & 0x3FU)),
               static_cast<char>(0x80U | (point & 0x3FU))};
      length = 3;
    }
    // All four bytes are copied, padded with zeros; the length says how many count.
    std::memcpy(&table.utf8[byte], bytes.data(), bytes.size());
    table.length[byte] = static_cast<std::uint8_t>(length);
    table.longest = std::max(table.longest, length);
  }
  table.asciiAsIs = true;
  return table;
}

}  // namespace

std::string_view Detection::name() const noexcept {
  switch (kind) {
    case Kind::utf8:
      return "UTF-8";
    case Kind::utf16Little:
      return "UTF-16LE";
    case Kind::utf16Big:
      return "UTF-16BE";
    case Kind::windows1252:
      return "Windows-1252";
  }
  return "UTF-8";
}

// Looks for a mark in the bytes gathered so far. While they could still begin one, it leaves
// headDecided_ unset so that feed() brings another byte. Three bytes always settle it, as no mark
// is longer.
void EncodingDetector::decideHead(bool ended) noexcept {
  const std::string_view head(head_.data(), headSize_);
  const auto marked = [&](Detection::Kind kind) {
    detection_.kind = kind;
    detection_.fromMark = true;
    decided_ = true;
  };
  if (head.starts_with(utf16LittleMark)) {
    marked(Detection::Kind::utf16Little);
  } else if (head.starts_with(utf16BigMark)) {
    marked(Detection::Kind::utf16Big);
  } else if (head.starts_with(utf8Mark)) {
    marked(Detection::Kind::utf8);
  } else if (!ended && (utf8Mark.starts_with(head) || utf16LittleMark.starts_with(head) ||
                        utf16BigMark.starts_with(head))) {
    return;  // the first bytes of a mark, perhaps
  }
  headDecided_ = true;
}

// Returns true as long as further bytes could change the result, so a caller may stop reading at
// the first false.
bool EncodingDetector::feed(std::string_view bytes) noexcept {
  if (decided_) return false;
  for (std::size_t at = 0; at < bytes.size() && !headDecided_; ++at) {
    head_[headSize_++] = bytes[at];
    decideHead(false);
  }
  if (decided_) return false;
  // The head's bytes are checked too: without a mark they are the text's first.
  check_.feed(bytes);
  // Waiting for the head matters: a lone FF is ill-formed UTF-8, yet with FE after it, it is the
  // UTF-16LE mark.
  if (headDecided_ && check_.illFormedLine() != 0) {
    detection_.kind = Detection::Kind::windows1252;
    detection_.notUtf8Line = check_.illFormedLine();
    decided_ = true;
  }
  return !decided_;
}

// Settles what feed() left open. A head such as a single EF is no longer held back for a mark, and
// the check is asked again after its own finish(), since a character cut off by the end can't be
// judged earlier.
Detection EncodingDetector::finish() noexcept {
  if (!headDecided_) decideHead(true);
  if (!decided_) {
    check_.finish();
    if (check_.illFormedLine() != 0) {
      detection_.kind = Detection::Kind::windows1252;
      detection_.notUtf8Line = check_.illFormedLine();
    }
    decided_ = true;
  }
  return detection_;
}

Detection detectEncoding(std::string_view input) noexcept {
  EncodingDetector detector;
  // The return value is not needed, as finish() gives the result whether or not the input was read
  // to its end.
  detector.feed(input);
  return detector.finish();
}

Encoding detectedEncoding(const Detection& detection) {
  switch (detection.kind) {
    case Detection::Kind::utf8:
      break;
    case Detection::Kind::utf16Little:
    case Detection::Kind::utf16Big:
      // Both byte orders share one encoding that goes by the mark; decideHead() reports UTF-16
      // only where it found one.
      return Encoding::utf16ByMark();
    case Detection::Kind::windows1252:
      return Encoding::table(std::string(detection.name()), windows1252Table(),
                             detection.notUtf8Line);
  }
  // Without a mark, the whole input was found well-formed: no need to check it again.
  return Encoding::utf8("UTF-8", !detection.fromMark);
}

const ByteTable& windows1252Table() noexcept {
  // Built on the first call and then shared; the language makes concurrent first calls wait for
  // one construction.
  static const ByteTable table = makeWindows1252();
  return table;
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
#include "quorbel/reader/file_format.hpp"

#include <array>

namespace quorbel::batch {

namespace {

constexpr std::string_view zipEntry = "PK\x03\x04";
constexpr std::string_view zipEmpty = "PK\x05\x06";    // an archive's end, with no entry before
constexpr std::string_view zipSpanned = "PK\x07\x08";  // the first part of a spanned archive
constexpr std::string_view ole = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::array<std::string_view, 4> signatures = {zipEntry, zipEmpty, zipSpanned, ole};

constexpr std::string_view odsType = "application/vnd.oasis.opendocument.spreadsheet";

// A zip's local entry header: its fixed 30 bytes, then the name and the extra field.
constexpr std::size_t entryHeader = 30;

unsigned little16(std::string_view bytes, std::size_t at) noexcept {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8U;
}

// The name of the entry whose header begins at `at`, as far as the head holds it.
std::string_view entryName(std::string_view head, std::size_t at) noexcept {
  if (head.size() < at + entryHeader) return {};
  return head.substr(at + entryHeader, little16(head, at + 26));
}

// The names in the head tell an Office Open XML workbook: a part under xl/, or a first entry
// that only such a package begins with while no part of a text document or a presentation
// shows. Entries are found by their signature, since a size may follow an entry instead.
FileFormat zipFormat(std::string_view head, std::size_t first) noexcept {
  const std::string_view name = entryName(head, first);
  if (name == "mimetype") {
    const std::size_t data = first + entryHeader + name.size() + little16(head, first + 28);
    const bool stored = little16(head, first + 8) == 0;
    return stored && head.substr(data).starts_with(odsType) ? FileFormat::ods : FileFormat::zip;
  }
  bool workbook = false;
  bool otherPackage = false;
  for (std::size_t at = first; at != std::string_view::npos; at = head.find(zipEntry, at + 1)) {
    const std::string_view part = entryName(head, at);
    workbook = workbook || part.starts_with("xl/");
    otherPackage = otherPackage || part.starts_with("word/") || part.starts_with("ppt/");
  }
  if (workbook) return FileFormat::xlsx;
  const bool package =
      name == "[Content_Types].xml" || name.starts_with("_rels/") || name.starts_with("docProps/");
  return package && !otherPackage ? FileFormat::xlsx : FileFormat::zip;
}

}  // namespace

FileFormat fileFormatOf(std::string_view head, bool ended) noexcept {
  for (const std::string_view signature : signatures)
    if (head.size() < signature.size() && signature.starts_with(head))
      return ended ? FileFormat::text : FileFormat::undecided;
  if (head.starts_with(ole)) return FileFormat::ole;
  if (head.starts_with(zipEmpty)) return FileFormat::zip;
  const bool spanned = head.starts_with(zipSpanned);
  if (!spanned && !head.starts_with(zipEntry)) return FileFormat::text;
  if (head.size() < fileFormatHeadBytes && !ended) return FileFormat::undecided;
  head = head.substr(0, fileFormatHeadBytes);
  // A spanned archive's first entry follows its marker.
  const std::size_t first = spanned ? zipSpanned.size() : 0;
  if (!head.substr(first).starts_with(zipEntry)) return FileFormat::zip;
  return zipFormat(head, first);
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// What a file's first bytes say it is when it is not text: a zip archive (an .xlsx workbook, an
// .ods spreadsheet, or another) or an OLE compound file (an old .xls workbook, or an encrypted
// workbook of either kind), so that such a file is refused with a word instead of being read
// as names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorbel::batch {

enum class FileFormat : std::uint8_t {
  undecided,  // the bytes so far may begin a zip or OLE file: more are needed to tell
  text,       // neither: read it
  xlsx,       // a zip whose entries are an Office Open XML workbook's
  ods,        // a zip whose first entry is the mimetype of an OpenDocument spreadsheet
  zip,        // another zip archive (or an empty or spanned one)
  ole,        // an OLE compound file: an old .xls, or an encrypted .xlsx or .ods
};

// The bytes fileFormatOf() looks at, at most: enough for the first entries' names of a zip.
inline constexpr std::size_t fileFormatHeadBytes = 4096;

// What the first bytes of a file are; `ended`: they are the whole file. Undecided only while
// `head` is a prefix of a zip's or an OLE file's signature, or holds a zip's but fewer than
// fileFormatHeadBytes bytes; a text's first byte decides at once.
FileFormat fileFormatOf(std::string_view head, bool ended) noexcept;

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// What is said about a file that the readers read, as data: the file, the line, the kind of
// thing met and its fields; formatDiagnostic() words it, the one place that does, so that
// quorbel-batch and the page say the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/file_format.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/workbook.hpp"

namespace quorbel::batch {

enum class DiagnosticKind : std::uint8_t {
  cannotRead,       // the file cannot be opened or read: `error`
  inputIsOutput,    // the file is the output, which would grow while it is read
  illFormedUtf8,    // at `line`, bytes that are not well-formed UTF-8 (a note, not a failure)
  invalidSequence,  // at `line`, `bytes` not valid in `encoding`; the file stops there
  cutCharacter,     // at `line`, the file ends inside a character of `encoding`
  noConverter,      // `encoding` cannot be converted: `error`
  wideRecord,      // at `line`, a record of `fields` where the header (or first record) has `width`
  noHeader,        // no header record, so no `column`
  noSuchColumn,    // the header lacks `column`: its `fields`, the first `headerFields`
  openQuote,       // a quoted field that began at `line` is open at the end of the file
  readAsDetected,  // at `line`, bytes not well-formed UTF-8, so the file is read as `encoding`
  notText,         // the file is a workbook or an archive (`format`), not read
  cannotKeep,      // standard input or a pipe could not be kept to detect its encoding: `error`
  workbook,        // a workbook (`format`) that is not read: `fault`, about its `part`
};

struct Diagnostic {
  DiagnosticKind kind = DiagnosticKind::cannotRead;
  std::string file;  // as typed (quoted when shown), unless standard input
  bool standardInput = false;
  std::uint64_t line = 0;  // counted from 1; 0 for the kinds without one

  std::string encoding;   // the encoding's name as shown
  bool fromMark = false;  // the encoding was chosen by the file's byte order mark
  std::vector<unsigned char> bytes;
  int error = 0;       // an errno value
  std::string column;  // as typed
  std::size_t fields = 0;
  std::size_t width = 0;
  bool header = true;                     // the width is the header's, not the first record's
  std::vector<std::string> headerFields;  // each cut to shownFieldBytes + 1 bytes at most
  char otherDelimiter = 0;  // a byte the header holds that may be its delimiter (0: none)
  FileFormat format = FileFormat::text;  // for notText and workbook
  WorkbookFault fault = WorkbookFault::none;
  std::string part;  // the zip entry a workbook's fault is about

  // Whether the file failed: all but the notes on ill-formed UTF-8, on the encoding detected
  // and on wide records.
  [[nodiscard]] bool fails() const noexcept {
    return kind != DiagnosticKind::illFormedUtf8 && kind != DiagnosticKind::wideRecord &&
           kind != DiagnosticKind::readAsDetected;
  }
};

// The message, without the program's name before it and the line end after it:
// "FILE:LINE: what" or "FILE: what".
std::string formatDiagnostic(const Diagnostic& diagnostic);

// Where the file's diagnostics begin: its name, or standard input.
struct DiagnosedFile {
  std::string_view name;
  bool standardInput = false;
};

// A diagnostic of this kind about the file, at its line LINE (0: the whole file).
Diagnostic fileDiagnostic(DiagnosedFile file, DiagnosticKind kind, std::uint64_t line = 0);

// A file that is not text (fileFormatOf() said which format), refused unread; the message
// says what to do instead.
Diagnostic notTextDiagnostic(DiagnosedFile file, FileFormat format);

// A workbook (FileFormat xlsx or ods; ole for an OLE file) refused for this fault.
Diagnostic workbookDiagnostic(DiagnosedFile file, FileFormat format, WorkbookFault fault,
                              std::string_view part = {});

// What the decoding of a file met, in the order said: the note on ill-formed UTF-8 (or, for
// an encoding detected since the file is not UTF-8, the note that says so), then the fault
// that stopped the file (none, one or both).
std::vector<Diagnostic> decodingDiagnostics(DiagnosedFile file, const Decoding& decoding,
                                            const DecodeFault& fault, std::uint64_t illFormedLine);

// What the CSV reader met: the first wide record, then the problem that failed the file.
// `column` and `header` as the reader's settings had them.
std::vector<Diagnostic> csvDiagnostics(DiagnosedFile file, const CsvOutcome& outcome,
                                       std::string_view column, bool header);

}  // namespace quorbel::batch

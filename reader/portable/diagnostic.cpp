// SPDX-License-Identifier: MIT
#include "quorbel/reader/diagnostic.hpp"

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstring>

#include "quorbel/reader/quoting.hpp"

namespace quorbel::batch {

namespace {

// One byte gives "byte 0x81", several give "bytes 0xE2 0x28".
std::string hexBytes(const std::vector<unsigned char>& bytes) {
  std::string text = bytes.size() == 1 ? "byte" : "bytes";
  for (const unsigned char byte : bytes) {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    // The high four bits pick the first digit and the low four the second. As the byte is
    // unsigned, both indexes stay within 0 to 15.
    text.append(" 0x").append(1, digits[byte >> 4U]).append(1, digits[byte & 15U]);
  }
  return text;
}

// A header without the column: its fields quoted (the first ten), and the delimiter it seems
// to have been written with.
std::string headerShown(const Diagnostic& diagnostic) {
  // The count is the header's whole width, which may exceed the number of fields listed after it.
  std::string text = "(";
  text.append(std::to_string(diagnostic.fields))
      .append(diagnostic.fields == 1 ? " field: " : " fields: ");
  for (std::size_t index = 0; index < diagnostic.headerFields.size(); ++index) {
    const std::string_view field = diagnostic.headerFields[index];
    if (index > 0) text += ", ";
    // A field of 81 bytes is shown as its first 80 and "..."; one of exactly 80 is shown whole.
    // The dots stand outside the quotes, so they can't be taken for part of the name.
    if (field.size() > shownFieldBytes) {
      text += quoteText(field.substr(0, shownFieldBytes)) + "...";
    } else {
      text += quoteText(field);
    }
  }
  // With 12 fields in the header and ten kept, the list ends in ", ..." to show that it is not
  // complete.
  if (diagnostic.fields > diagnostic.headerFields.size()) text += ", ...";
  text += ")";
  if (diagnostic.otherDelimiter != 0) {
    const std::string delimiter(1, diagnostic.otherDelimiter);
    // A tab is suggested by the word "tab", which can be typed on a command line more easily than
    // the character; other delimiters are suggested quoted.
    text += "; it holds " + quoteText(delimiter) + ": try -d " +
            (diagnostic.otherDelimiter == '\t' ? std::string("tab") : quoteText(delimiter));
  }
  return text;
}

// What a file that is not text looks like, and what to do with it.
std::string_view notTextAdvice(FileFormat format) {
  switch (format) {
    case FileFormat::xlsx:
      return "looks like an .xlsx workbook; save it as CSV, or open it in the page";
    case FileFormat::ods:
      return "looks like an .ods spreadsheet; save it as CSV, or open it in the page";
    case FileFormat::ole:
      return "looks like an old .xls workbook or an encrypted one; save it as CSV";
    // These formats share the general zip wording after the switch. Listing them instead of using
    // a default lets a compiler warn when a new format is added without its own advice.
    case FileFormat::zip:
    case FileFormat::undecided:
    case FileFormat::text:
      break;
  }
  return "looks like a zip archive, not text; unpack it first";
}

// Why a workbook is not read, and what to do.
std::string workbookWords(const Diagnostic& diagnostic) {
  // Every format other than ods is worded as an .xlsx workbook here, so the caller sets the format
  // for faults whose text uses it. The encrypted and OLE faults have wording that does not depend
  // on it.
  const std::string kind =
      diagnostic.format == FileFormat::ods ? "an .ods spreadsheet" : "an .xlsx workbook";
  // Only the three faults that blame a particular part use this: missingPart, notInflated and
  // illFormed.
  const std::string part = quoteText(diagnostic.part);
  switch (diagnostic.fault) {
    case WorkbookFault::encrypted:
      return "a password-protected workbook; save it without its password first";
    case WorkbookFault::oldWorkbook:
      return "an old .xls workbook; save it as .xlsx, .ods or CSV";
    case WorkbookFault::otherOle:
      return std::string(notTextAdvice(FileFormat::ole));
    case WorkbookFault::missingPart:
      return "not " + kind + " after all: it lacks " + part;
    case WorkbookFault::notInflated:
      return "not " + kind + " after all: " + part + " cannot be unpacked";
    case WorkbookFault::illFormed:
      return "not " + kind + " after all: " + part + " is not well-formed";
    case WorkbookFault::noSheet:
      return kind + " without a sheet";
    case WorkbookFault::none:
      break;
  }
  return kind;
}

}  // namespace

// Builds "name:line: message" without a final line end. A line of 0 means that no line applies and
// is left out, as in "name: message". Which other members are read depends on the kind, so whoever
// makes a diagnostic must fill those its case uses.
std::string formatDiagnostic(const Diagnostic& diagnostic) {
  std::string text =
      diagnostic.standardInput ? std::string("standard input") : quoteFileName(diagnostic.file);
  if (diagnostic.line != 0) text += ":" + std::to_string(diagnostic.line);
  text += ": ";
  // Prepared ahead of the switch for the three conversion messages. The note about the mark tells
  // the user that the encoding came from the file itself and not from an option.
  std::string encoding = quoteText(diagnostic.encoding);
  if (diagnostic.fromMark) encoding += " (from its byte order mark)";
  switch (diagnostic.kind) {
    case DiagnosticKind::cannotRead:
      // The error must be an errno value for strerror to give a fitting text. Appending copies
      // that text at once, so a later strerror call can't change the message.
      return text + std::strerror(diagnostic.error);
    case DiagnosticKind::inputIsOutput:
      return text + "input file is output file";
    case DiagnosticKind::illFormedUtf8:
      return text +
             "not well-formed UTF-8; if the file is in another encoding, name it with --encoding";
    case DiagnosticKind::invalidSequence:
      return text + "not valid in the encoding " + encoding + ": " + hexBytes(diagnostic.bytes);
    case DiagnosticKind::cutCharacter:
      return text + "the file ends inside a character of the encoding " + encoding;
    case DiagnosticKind::noConverter:
      return text + "cannot convert from the encoding " + encoding + ": " +
             std::strerror(diagnostic.error);
    case DiagnosticKind::wideRecord:
      // Without a header the first record sets the width, so the message names that record
      // instead. Five fields against a header of three give "5 fields where the header has 3".
      return text + std::to_string(diagnostic.fields) + " fields where the " +
             (diagnostic.header ? "header" : "first record") + " has " +
             std::to_string(diagnostic.width);
    case DiagnosticKind::noHeader:
      return text + "no header, so no column " + quoteText(diagnostic.column);
    case DiagnosticKind::noSuchColumn:
      return text + "no column " + quoteText(diagnostic.column) + " in the header " +
             headerShown(diagnostic);
    case DiagnosticKind::openQuote:
      return text + "a quoted field is still open at the end of the file";
    case DiagnosticKind::readAsDetected:
      // The encoding appears unquoted here, as it is the detector's name for it and not one the
      // user typed.
      return text + "not well-formed UTF-8, so the file is read as " + diagnostic.encoding;
    case DiagnosticKind::notText:
      return text + std::string(notTextAdvice(diagnostic.format));
    case DiagnosticKind::workbook:
      return text + workbookWords(diagnostic);
    case DiagnosticKind::cannotKeep:
      return text + "cannot keep a copy to detect its encoding: " + std::strerror(diagnostic.error);
  }
  // Each case above returns, so this is reached only by a value that none of them names; the text
  // is then the bare prefix.
  return text;
}

// The common start of the diagnostics made below: it sets the kind, the file and the line, and
// leaves the rest at their defaults for the caller to fill in as its kind needs.
Diagnostic fileDiagnostic(DiagnosedFile file, DiagnosticKind kind, std::uint64_t line) {
  Diagnostic diagnostic;
  diagnostic.kind = kind;
  diagnostic.file = file.name;
  diagnostic.standardInput = file.standardInput;
  diagnostic.line = line;
  return diagnostic;
}

Diagnostic notTextDiagnostic(DiagnosedFile file, FileFormat format) {
  Diagnostic diagnostic = fileDiagnostic(file, DiagnosticKind::notText);
  diagnostic.format = format;
  return diagnostic;
}

// For a fault whose wording names no part, the part given here has no effect on the message.
Diagnostic workbookDiagnostic(DiagnosedFile file, FileFormat format, WorkbookFault fault,
                              std::string_view part) {
  Diagnostic diagnostic = fileDiagnostic(file, DiagnosticKind::workbook);
  diagnostic.format = format;
  diagnostic.fault = fault;
  diagnostic.part = part;
  return diagnostic;
}

// Turns the results of decoding one file into messages, in a fixed order: ill-formed UTF-8, the
// switch to a detected encoding, then the fault that decoding met. The checks are independent, so
// one file can yield several messages; an empty vector means there is nothing to report.
std::vector<Diagnostic> decodingDiagnostics(DiagnosedFile file, const Decoding& decoding,
                                            const DecodeFault& fault, std::uint64_t illFormedLine) {
  std::vector<Diagnostic> said;
  if (illFormedLine != 0)
    said.push_back(fileDiagnostic(file, DiagnosticKind::illFormedUtf8, illFormedLine));
  if (decoding.notUtf8Line != 0) {
    // This one is made without withEncoding, since its message has no place for the note about a
    // mark: the encoding was chosen because the text failed as UTF-8.
    Diagnostic diagnostic =
        fileDiagnostic(file, DiagnosticKind::readAsDetected, decoding.notUtf8Line);
    diagnostic.encoding = decoding.shown;
    said.push_back(std::move(diagnostic));
  }
  // Both the encoding's name and whether a mark chose it must be set together, because
  // formatDiagnostic joins them into one phrase.
  const auto withEncoding = [&](DiagnosticKind kind, std::uint64_t line) {
    Diagnostic diagnostic = fileDiagnostic(file, kind, line);
    diagnostic.encoding = decoding.shown;
    diagnostic.fromMark = decoding.fromMark;
    return diagnostic;
  };
  switch (fault.kind) {
    case DecodeFault::Kind::none:
      break;
    case DecodeFault::Kind::invalid: {
      Diagnostic diagnostic = withEncoding(DiagnosticKind::invalidSequence, fault.line);
      // Only the first fault.size bytes belong to the invalid sequence, so the rest of the buffer
      // is left out of the message. The cast is there because iterator offsets are signed.
      diagnostic.bytes.assign(fault.bytes.begin(),
                              fault.bytes.begin() + static_cast<std::ptrdiff_t>(fault.size));
      said.push_back(std::move(diagnostic));
      break;
    }
    case DecodeFault::Kind::incomplete:
      said.push_back(withEncoding(DiagnosticKind::cutCharacter, fault.line));
      break;
    case DecodeFault::Kind::noConverter: {
      Diagnostic diagnostic = withEncoding(DiagnosticKind::noConverter, 0);
      diagnostic.error = fault.error;
      said.push_back(std::move(diagnostic));
      break;
    }
  }
  return said;
}

// Turns the outcome of reading one CSV file into messages. A wide record and a problem are
// reported separately, so a file with both gives two, the wide record first. The header flag only
// affects how the wide record is worded.
std::vector<Diagnostic> csvDiagnostics(DiagnosedFile file, const CsvOutcome& outcome,
                                       std::string_view column, bool header) {
  std::vector<Diagnostic> said;
  // Line numbers count from 1, which leaves 0 free to mean that no record was too wide. The
  // outcome holds only the first such record, so a file gets at most one of these messages.
  if (outcome.wideLine != 0) {
    Diagnostic diagnostic = fileDiagnostic(file, DiagnosticKind::wideRecord, outcome.wideLine);
    diagnostic.fields = outcome.wideFields;
    diagnostic.width = outcome.width;
    diagnostic.header = header;
    said.push_back(std::move(diagnostic));
  }
  switch (outcome.problem) {
    case CsvProblem::none:
      break;
    case CsvProblem::emptyFile: {
      Diagnostic diagnostic = fileDiagnostic(file, DiagnosticKind::noHeader);
      diagnostic.column = column;
      said.push_back(std::move(diagnostic));
      break;
    }
    case CsvProblem::noSuchColumn: {
      Diagnostic diagnostic = fileDiagnostic(file, DiagnosticKind::noSuchColumn);
      diagnostic.column = column;
      // The full count goes beside the few fields that were kept; headerShown compares the two to
      // tell whether its list is cut short.
      diagnostic.fields = outcome.headerFields;
      diagnostic.headerFields = outcome.shownFields;
      diagnostic.otherDelimiter = outcome.otherDelimiter;
      said.push_back(std::move(diagnostic));
      break;
    }
    case CsvProblem::openQuote:
      // The line is where the open record began, which is nearer to the stray quote than the end
      // of the file, where the problem came to light.
      said.push_back(fileDiagnostic(file, DiagnosticKind::openQuote, outcome.line));
      break;
  }
  return said;
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// Arbitrary bytes through the reader's workbook parts (an .xlsx sheet, its shared strings, its
// workbook.xml and relationships, an .ods content.xml and manifest, an OLE file's directory),
// each fed whole, byte by byte, in pieces of a chosen size and cut in two at a chosen point: the
// same outcome and the same output every time. A sheet that scans is written back without a
// refusal, and its output scans again to the same header (the answer cells' header added) and
// the same names (a second rewrite counts the same answers); an .xlsx sheet's output, its
// answer cells taken out, is its input but for the empty cells that gave way to them and the
// widened dimension. The OLE check asks only for ranges it may be given, and decides.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/column_choice.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/workbook.hpp"
#include "quorbel/reader/workbook_ods.hpp"
#include "quorbel/reader/workbook_ole.hpp"
#include "quorbel/reader/workbook_xlsx.hpp"

namespace {

using quorbel::batch::AnswerCounts;
using quorbel::batch::Answers;
using quorbel::batch::ColumnChoice;
using quorbel::batch::CsvOutcome;
using quorbel::batch::CsvStyle;
using quorbel::batch::Naming;
using quorbel::batch::OutputBuffer;
using quorbel::batch::SharedStrings;
using quorbel::batch::SheetScan;
using quorbel::batch::SheetSettings;

// A failed check names its line, so that a finding says which property broke.
void check(bool condition, unsigned line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "workbook_fuzz: the check at line %u failed\n", line);
  __builtin_trap();
}

bool appendTo(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

using Pieces = std::vector<std::string_view>;

// The ways the bytes are cut: whole, a byte at a time, in pieces of `piece` bytes, and in two
// at `cut`.
std::vector<Pieces> cutsOf(std::string_view text, std::size_t piece, std::size_t cut) {
  std::vector<Pieces> all = {{text}};
  Pieces bytes;
  for (std::size_t at = 0; at < text.size(); ++at) bytes.push_back(text.substr(at, 1));
  all.push_back(bytes);
  Pieces sized;
  for (std::size_t at = 0; at < text.size(); at += piece) sized.push_back(text.substr(at, piece));
  all.push_back(sized);
  cut = std::min(cut, text.size());
  all.push_back({text.substr(0, cut), text.substr(cut)});
  return all;
}

// Feeds the pieces, stopping at the first refusal, then finishes.
template <typename Reader>
bool feedAll(Reader& reader, const Pieces& pieces) {
  bool fed = true;
  for (const std::string_view piece : pieces) fed = fed && reader.feed(piece);
  return fed && reader.finish();
}

bool sameScan(const SheetScan& one, const SheetScan& other) {
  return one.name == other.name && one.headerRow == other.headerRow &&
         one.headerFields == other.headerFields && one.lastColumn == other.lastColumn &&
         one.lastRow == other.lastRow && one.wideRow == other.wideRow &&
         one.wideColumns == other.wideColumns;
}

// A rewrite's output and what it counted.
struct Written {
  bool good = false;
  std::string bytes;
  AnswerCounts counts{};
};

struct Choice {
  SheetSettings settings;
  bool scores = false;
  std::size_t sheet = 0;  // an .ods's
};

std::size_t answerCellsOf(const Choice& choice) { return choice.scores ? 3 : 1; }

// The header an answered sheet's output scans to: the input's, as wide as its last used column,
// then the answer cells' header.
std::vector<std::string> answeredHeader(const SheetScan& scan, const Choice& choice) {
  std::vector<std::string> fields = scan.headerFields;
  fields.resize(static_cast<std::size_t>(scan.lastColumn));
  const CsvStyle style;
  for (std::size_t at = 0; at < answerCellsOf(choice); ++at) fields.emplace_back(style.header[at]);
  return fields;
}

// Whether `text` at `at` begins an answer cell of the xlsx rewrite, in one of the columns after
// `last`; its end then.
std::size_t xlsxAnswerCellEnd(std::string_view text, std::size_t at, std::uint64_t last,
                              std::size_t cells) {
  constexpr std::string_view open = "<c r=\"";
  if (text.substr(at, open.size()) != open) return 0;
  std::size_t end = at + open.size();
  std::size_t letters = end;
  while (letters < text.size() && text[letters] >= 'A' && text[letters] <= 'Z') ++letters;
  std::size_t digits = letters;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const quorbel::batch::CellReference cell =
      quorbel::batch::cellReference(text.substr(end, digits - end));
  if (cell.column <= last || cell.column > last + cells) return 0;
  constexpr std::string_view body = R"(" t="inlineStr"><is><t>)";
  if (text.substr(digits, body.size()) != body) return 0;
  constexpr std::string_view close = "</t></is></c>";
  // Its value is escaped: no '<' before its close.
  const std::size_t value = digits + body.size();
  end = text.find('<', value);
  return end == std::string_view::npos || text.substr(end, close.size()) != close
             ? 0
             : end + close.size();
}

// The bytes without the answer cells, and every <dimension> tag's ref emptied.
std::string xlsxWithoutAnswers(std::string_view text, std::uint64_t last, std::size_t cells) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = xlsxAnswerCellEnd(text, at, last, cells);
    if (end != 0) {
      at = end;
      continue;
    }
    kept += text[at++];
  }
  std::string plain;
  for (std::size_t at = 0; at < kept.size();) {
    const std::size_t tag = kept.find("<dimension", at);
    if (tag == std::string::npos) {
      plain.append(kept, at, std::string::npos);
      break;
    }
    const std::size_t tagClose = kept.find('>', tag);
    std::size_t ref = kept.find("ref=", tag);
    if (tagClose == std::string::npos || ref == std::string::npos || ref > tagClose ||
        ref + 5 > kept.size()) {
      plain.append(kept, at, tag + 1 - at);
      at = tag + 1;
      continue;
    }
    ref += 4;
    // Only a reference's value, quoted (such bytes elsewhere, in an attribute say, stay).
    const char quote = kept[ref];
    const std::size_t valueEnd = kept.find_first_of(std::string{quote, '<', '>'}, ref + 1);
    if ((quote != '"' && quote != '\'') || valueEnd == std::string::npos ||
        kept[valueEnd] != quote) {
      plain.append(kept, at, tag + 1 - at);
      at = tag + 1;
      continue;
    }
    plain.append(kept, at, ref + 1 - at);
    at = valueEnd;
  }
  return plain;
}

// Where the tag that begins at `at` ends (past its '>'), 0 when it does not: comments, CDATA
// and processing instructions by their terminators, others at a '>' outside quotes.
std::size_t tagEndAt(std::string_view text, std::size_t at) {
  for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                    {"<![CDATA[", "]]>"},
                                    {"<?", "?>"}}) {
    if (text.substr(at, open.size()) == open) {
      const std::size_t found = text.find(close, at + 2);
      return found == std::string_view::npos ? 0 : found + close.size();
    }
  }
  char quote = 0;
  for (std::size_t byte = at + 1; byte < text.size(); ++byte) {
    const char value = text[byte];
    if (quote != 0) {
      if (value == quote) quote = 0;
    } else if (value == '>') {
      return byte + 1;
    } else if (value == '"' || value == '\'') {
      quote = value;
    }
  }
  return 0;
}

// Where the element that begins at `at` ends, whatever it holds (0: it does not).
std::size_t elementEnd(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (;;) {
    const std::size_t end = tagEndAt(text, at);
    if (end == 0) return 0;
    const std::string_view tag = text.substr(at, end - at);
    if (tag.starts_with("</")) {
      --depth;
    } else if (!tag.starts_with("<!") && !tag.starts_with("<?") && !tag.ends_with("/>")) {
      ++depth;
    }
    if (depth == 0) return end;
    at = text.find('<', end);
    if (at == std::string_view::npos) return 0;
  }
}

// Whether `output` is `input` with some cells left out (each one whole, where the bytes first
// differ).
bool inputButCells(std::string_view input, std::string_view output) {
  std::size_t in = 0;
  std::size_t out = 0;
  for (;;) {
    const std::size_t runStart = in;
    while (in < input.size() && out < output.size() && input[in] == output[out]) {
      ++in;
      ++out;
    }
    if (out == output.size() && in == input.size()) return true;
    // A cell left out may begin as the next one does: back to the last tag's start.
    const std::size_t tagStart = input.rfind('<', in == 0 ? 0 : in - 1);
    if (tagStart != std::string_view::npos && tagStart >= runStart &&
        (in == input.size() || input[in] != '<')) {
      out -= in - tagStart;
      in = tagStart;
    }
    if (input.substr(in, 2) != "<c" || in + 2 >= input.size() ||
        (input[in + 2] != ' ' && input[in + 2] != '/' && input[in + 2] != '>'))
      return false;
    const std::size_t cellEnd = elementEnd(input, in);
    if (cellEnd == 0) return false;
    in = cellEnd;
  }
}

// ---- .xlsx ----

const SharedStrings& fixedStrings() {
  static const SharedStrings strings = [] {
    SharedStrings made;
    for (const std::string_view text :
         {"Vorname", "Kirsten", "Otto", " Anna ", "Alex", "Name", "Zahl", "x_x0041_"}) {
      made.text += text;
      made.ends.push_back(made.text.size());
    }
    return made;
  }();
  return strings;
}

struct XlsxScan {
  bool good = false;
  SheetScan scan;
};

XlsxScan scanXlsx(const SharedStrings& strings, const Pieces& pieces) {
  XlsxScan got;
  quorbel::batch::XlsxSheet scanner(strings, got.scan);
  got.good = feedAll(scanner, pieces);
  return got;
}

Written writeXlsx(const SharedStrings& strings, const SheetScan& scan, const Choice& choice,
                  std::size_t column, const Answers& answers, const Pieces& pieces) {
  Written got;
  std::vector<char> storage(std::size_t{1} << 16);
  OutputBuffer out(storage, appendTo, &got.bytes);
  out.countAnswersIn(got.counts);
  quorbel::batch::XlsxSheet writer(strings, scan, choice.settings, column, answers,
                                   answerCellsOf(choice), out);
  got.good = feedAll(writer, pieces);
  out.flush();
  return got;
}

void checkXlsxSheet(std::string_view text, const std::vector<Pieces>& cuts, const Choice& choice) {
  const SharedStrings& strings = fixedStrings();
  const XlsxScan first = scanXlsx(strings, cuts.front());
  for (const Pieces& pieces : cuts) {
    const XlsxScan again = scanXlsx(strings, pieces);
    check(again.good == first.good);
    if (first.good) check(sameScan(again.scan, first.scan));
  }
  if (!first.good) return;
  CsvOutcome refusal;
  const std::size_t column = quorbel::batch::sheetColumn(first.scan, choice.settings, refusal);
  if (column == ColumnChoice::none) return;
  const CsvStyle style{quorbel::defaultLabels, choice.scores};
  const Answers answers = Answers::forCells(style, quorbel::batch::xlsxCells);
  const Written written = writeXlsx(strings, first.scan, choice, column, answers, cuts.front());
  check(written.good);  // what the scan accepted, the rewrite takes
  for (const Pieces& pieces : cuts) {
    const Written again = writeXlsx(strings, first.scan, choice, column, answers, pieces);
    check(again.good && again.bytes == written.bytes && again.counts == written.counts);
  }

  // The output scans to the same sheet with the answer cells, and holds the same names.
  const XlsxScan rescanned = scanXlsx(strings, {written.bytes});
  check(rescanned.good);
  const SheetScan& scan = first.scan;
  check(rescanned.scan.lastRow == scan.lastRow);
  const std::uint64_t widened = scan.lastColumn + answerCellsOf(choice);
  if (choice.settings.header) {
    check(rescanned.scan.headerRow == scan.headerRow);
    check(rescanned.scan.lastColumn == widened);
    check(rescanned.scan.headerFields == answeredHeader(scan, choice));
  } else {
    check(rescanned.scan.lastColumn == scan.lastColumn || rescanned.scan.lastColumn == widened);
  }
  // The name column is where it was: a second rewrite (its cells after the first's) counts the
  // same answers.
  CsvOutcome secondRefusal;
  const std::size_t secondColumn =
      choice.settings.header
          ? quorbel::batch::sheetColumn(rescanned.scan, choice.settings, secondRefusal)
          : column;
  check(secondColumn == column);
  const Written second =
      writeXlsx(strings, rescanned.scan, choice, column, answers, {written.bytes});
  check(second.good && second.counts == written.counts);

  // Everything but the answer cells, the empty cells that gave way to them and the dimension's
  // reference passed through as it was.
  const std::string output =
      xlsxWithoutAnswers(written.bytes, scan.lastColumn, answerCellsOf(choice));
  const std::string input = xlsxWithoutAnswers(text, scan.lastColumn, answerCellsOf(choice));
  check(inputButCells(input, output));
}

void checkSharedStrings(const std::vector<Pieces>& cuts) {
  SharedStrings first;
  bool firstGood = false;
  {
    quorbel::batch::SharedStringsReader reader(first);
    firstGood = feedAll(reader, cuts.front());
  }
  for (const Pieces& pieces : cuts) {
    SharedStrings again;
    quorbel::batch::SharedStringsReader reader(again);
    const bool good = feedAll(reader, pieces);
    check(good == firstGood);
    if (good) check(again.text == first.text && again.ends == first.ends);
  }
  if (!firstGood) return;
  for (std::size_t index = 0; index < first.size(); ++index)
    check(first.ends[index] <= first.text.size() &&
          (index == 0 || first.ends[index - 1] <= first.ends[index]));
}

// workbook.xml, then (after the first zero byte) its relationships.
void checkSheetList(std::string_view text, std::size_t piece, std::size_t cut) {
  const std::size_t zero = text.find('\0');
  const std::string_view workbook = text.substr(0, zero);
  const std::string_view relationships =
      zero == std::string_view::npos ? std::string_view() : text.substr(zero + 1);
  const std::vector<Pieces> workbookCuts = cutsOf(workbook, piece, cut);
  const std::vector<Pieces> relationshipCuts = cutsOf(relationships, piece, cut);
  struct Listed {
    bool workbook = false;
    bool relationships = false;
    std::vector<quorbel::batch::SheetEntry> sheets;
  };
  const auto listed = [](const Pieces& workbookPieces, const Pieces& relationshipPieces) {
    Listed got;
    quorbel::batch::XlsxSheetList list;
    bool fed = true;
    for (const std::string_view bytes : workbookPieces) fed = fed && list.feedWorkbook(bytes);
    got.workbook = fed && list.finishWorkbook();
    if (!got.workbook) return got;
    for (const std::string_view bytes : relationshipPieces)
      fed = fed && list.feedRelationships(bytes);
    got.relationships = fed && list.finishRelationships();
    if (got.relationships) got.sheets = list.sheets();
    return got;
  };
  const Listed first = listed(workbookCuts.front(), relationshipCuts.front());
  for (std::size_t at = 0; at < workbookCuts.size(); ++at) {
    const Listed again = listed(workbookCuts[at], relationshipCuts[at]);
    check(again.workbook == first.workbook && again.relationships == first.relationships);
    check(again.sheets.size() == first.sheets.size());
    for (std::size_t sheet = 0; sheet < first.sheets.size(); ++sheet)
      check(again.sheets[sheet].name == first.sheets[sheet].name &&
            again.sheets[sheet].part == first.sheets[sheet].part);
  }
}

// ---- .ods ----

struct OdsScan {
  bool good = false;
  std::vector<SheetScan> scans;
};

OdsScan scanOds(const Pieces& pieces) {
  OdsScan got;
  quorbel::batch::OdsContent scanner(got.scans);
  got.good = feedAll(scanner, pieces);
  return got;
}

Written writeOds(const std::vector<SheetScan>& scans, const Choice& choice, std::size_t sheet,
                 std::size_t column, const Answers& answers, const Pieces& pieces) {
  Written got;
  std::vector<char> storage(std::size_t{1} << 16);
  OutputBuffer out(storage, appendTo, &got.bytes);
  out.countAnswersIn(got.counts);
  quorbel::batch::OdsContent writer(scans, sheet, choice.settings, column, answers,
                                    answerCellsOf(choice), out);
  got.good = feedAll(writer, pieces);
  out.flush();
  return got;
}

void checkOdsContent(const std::vector<Pieces>& cuts, const Choice& choice) {
  const OdsScan first = scanOds(cuts.front());
  for (const Pieces& pieces : cuts) {
    const OdsScan again = scanOds(pieces);
    check(again.good == first.good);
    if (!first.good) continue;
    check(again.scans.size() == first.scans.size());
    for (std::size_t sheet = 0; sheet < first.scans.size(); ++sheet)
      check(sameScan(again.scans[sheet], first.scans[sheet]));
  }
  if (!first.good || first.scans.empty()) return;
  const std::size_t sheet = std::min(choice.sheet, first.scans.size() - 1);
  const SheetScan& scan = first.scans[sheet];
  CsvOutcome refusal;
  const std::size_t column = quorbel::batch::sheetColumn(scan, choice.settings, refusal);
  if (column == ColumnChoice::none) return;
  const CsvStyle style{quorbel::defaultLabels, choice.scores};
  const Answers answers = Answers::forCells(style, quorbel::batch::odsCells);
  const Written written = writeOds(first.scans, choice, sheet, column, answers, cuts.front());
  check(written.good);
  for (const Pieces& pieces : cuts) {
    const Written again = writeOds(first.scans, choice, sheet, column, answers, pieces);
    check(again.good && again.bytes == written.bytes && again.counts == written.counts);
  }

  // Every sheet scans as it did, the chosen one with the answer cells.
  const OdsScan rescanned = scanOds({written.bytes});
  check(rescanned.good && rescanned.scans.size() == first.scans.size());
  for (std::size_t other = 0; other < first.scans.size(); ++other)
    if (other != sheet) check(sameScan(rescanned.scans[other], first.scans[other]));
  const SheetScan& after = rescanned.scans[sheet];
  check(after.name == scan.name && after.lastRow == scan.lastRow);
  const std::uint64_t widened = scan.lastColumn + answerCellsOf(choice);
  if (choice.settings.header) {
    check(after.headerRow == scan.headerRow && after.lastColumn == widened);
    check(after.headerFields == answeredHeader(scan, choice));
  } else {
    check(after.lastColumn == scan.lastColumn || after.lastColumn == widened);
  }
  CsvOutcome secondRefusal;
  const std::size_t secondColumn =
      choice.settings.header ? quorbel::batch::sheetColumn(after, choice.settings, secondRefusal)
                             : column;
  check(secondColumn == column);
  const Written second = writeOds(rescanned.scans, choice, sheet, column, answers, {written.bytes});
  check(second.good && second.counts == written.counts);
}

void checkManifest(const std::vector<Pieces>& cuts) {
  const auto read = [](const Pieces& pieces, bool& encrypted) {
    quorbel::batch::OdsManifest manifest;
    const bool good = feedAll(manifest, pieces);
    encrypted = manifest.encrypted();
    return good;
  };
  bool firstEncrypted = false;
  const bool firstGood = read(cuts.front(), firstEncrypted);
  for (const Pieces& pieces : cuts) {
    bool encrypted = false;
    check(read(pieces, encrypted) == firstGood && encrypted == firstEncrypted);
  }
}

// ---- OLE ----

// The check given each range it asks for, each in a buffer of exactly its size (so that a read
// past it is seen), until it decides.
void checkOle(std::string_view file) {
  quorbel::batch::OleDirectory directory;
  // A directory sector and the allocation entry after it, for each sector followed, and more.
  for (std::size_t step = 0;; ++step) {
    check(step < 3 * 4096 + 8);
    const quorbel::batch::OleDirectory::Range range = directory.wanted();
    if (range.size == 0) break;
    check(range.size <= 4096 && range.offset <= UINT64_MAX - range.size);
    const std::string_view bytes =
        range.offset >= file.size()
            ? std::string_view()
            : file.substr(static_cast<std::size_t>(range.offset), range.size);
    const std::vector<char> exact(bytes.begin(), bytes.end());
    directory.give({exact.data(), exact.size()});
  }
  check(directory.verdict() != quorbel::batch::OleVerdict::undecided);
}

}  // namespace

// Byte 0 chooses the part (its low three bits: 0 and 6 an .xlsx sheet, 1 shared strings, 2
// workbook.xml and its relationships after a zero byte, 3 and 7 an .ods content.xml, 4 a
// manifest, 5 an OLE file) and the options (bit 3: --no-header, bit 4: -s, bits 5 and 6: plain,
// -f, -w or both); byte 1 the piece size (its low four bits, plus one), the .ods sheet (bit 4)
// and the column (its high three bits); byte 2 where the bytes are cut in two (as a share of
// them). The rest is the part.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  // Byte by byte, a scan and two rewrites: a few tens of kilobytes are enough.
  if (text.size() > 32768) return 0;
  const unsigned part = data[0] & 7U;
  Choice choice;
  choice.settings.header = (data[0] & 8U) == 0;
  choice.scores = (data[0] & 16U) != 0;
  choice.settings.naming = static_cast<Naming>((data[0] >> 5U) & 3U);
  const std::size_t piece = 1 + (data[1] & 15U);
  choice.sheet = (data[1] >> 4U) & 1U;
  static constexpr std::array<std::string_view, 8> columns = {
      "Vorname", " vorNAME ", "1", "2", "3", "Name", "0", "x_x0041_"};
  choice.settings.column = columns[(data[1] >> 5U) & 7U];
  const std::size_t cut = text.size() * data[2] / 255;
  if (part == 2) {
    checkSheetList(text, piece, cut);
    return 0;
  }
  if (part == 5) {
    checkOle(text);
    return 0;
  }
  const std::vector<Pieces> cuts = cutsOf(text, piece, cut);
  switch (part) {
    case 1:
      checkSharedStrings(cuts);
      break;
    case 3:
    case 7:
      checkOdsContent(cuts, choice);
      break;
    case 4:
      checkManifest(cuts);
      break;
    default:
      checkXlsxSheet(text, cuts, choice);
      break;
  }
  return 0;
}

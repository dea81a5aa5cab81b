// SPDX-License-Identifier: MIT
#include "quorbel/reader/workbook_xlsx.hpp"

#include <algorithm>

namespace quorbel::batch {

namespace {

// The value of the tag's attribute decoded, or empty.
std::string attributeText(const XmlTag& tag, std::string_view name, bool& broken) {
  std::string_view raw;
  std::string decoded;
  // A missing attribute gives an empty string and is no error. broken is set but not cleared, so
  // one flag can gather the failures of several calls.
  if (xmlAttribute(tag.attributes, name, raw) && !decodeXmlValue(raw, decoded)) broken = true;
  return decoded;
}

// A relationship's target as a zip entry: relative to xl/, or absolute in the package; "." and
// ".." segments resolved.
std::string partPath(std::string_view target) {
  // The segments below are views into this string, so it must stay alive and unchanged until the
  // path is put together.
  std::string joined =
      target.starts_with('/') ? std::string(target.substr(1)) : "xl/" + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      // A ".." with nothing left to remove is ignored, so the path can't leave the package:
      // "../a/./b.xml" becomes "a/b.xml".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path;
  for (const std::string_view segment : segments) {
    if (!path.empty()) path += '/';
    path.append(segment);
  }
  return path;
}

// A label as an inline string's text: escaped for XML, and a '_' that would begin one of
// xlsx's _xHHHH_ escapes escaped itself (as _x005F_), so that the label reads back as typed.
void xlsxText(std::string& out, std::string_view value) {
  const auto isHex = [](char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
           (byte >= 'A' && byte <= 'F');
  };
  std::size_t from = 0;
  // An escape is seven bytes long, so the search stops where fewer are left.
  for (std::size_t at = 0; at + 6 < value.size(); ++at) {
    if (value[at] != '_' || value[at + 1] != 'x' || value[at + 6] != '_') continue;
    if (!std::all_of(value.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     value.begin() + static_cast<std::ptrdiff_t>(at + 6), isHex))
      continue;
    appendXmlEscaped(out, value.substr(from, at - from));
    out += "_x005F_";
    // The "_" is replaced and the rest stays pending: "_x0041_" becomes "_x005F_x0041_". The
    // search goes on at the next byte, so a closing "_" that begins another escape is found too.
    from = at + 1;
  }
  appendXmlEscaped(out, value.substr(from));
}

}  // namespace

// The first cell's markup lacks its "<c", because writeAnswer writes that together with the cell's
// reference.
const CellMarkup xlsxCells = {
    .first = " t=\"inlineStr\"><is><t>",
    .open = "<c t=\"inlineStr\"><is><t>",
    .close = "</t></is></c>",
    .text = xlsxText,
};

// ---- The sheet list ----

void XlsxSheetList::tag(const XmlTag& tag) {
  if (tag.kind != XmlTagKind::start && tag.kind != XmlTagKind::empty) return;
  const std::string_view local = xmlLocalName(tag.name);
  // The same reader serves both documents: inRelationships_ selects whether sheet names with their
  // ids or relationships are gathered. sheets() joins the two, so it needs both to have been read.
  if (!inRelationships_) {
    if (local != "sheet") return;
    Named named;
    named.name = attributeText(tag, "name", broken_);
    // The relationship's id, in the relationships namespace (its prefix varies).
    forEachXmlAttribute(tag.attributes, [&](std::string_view name, std::string_view value) {
      if (!name.ends_with(":id")) return true;
      if (!decodeXmlValue(value, named.id)) broken_ = true;
      return false;
    });
    named_.push_back(std::move(named));
    return;
  }
  if (local != "Relationship") return;
  Relationship relationship;
  relationship.id = attributeText(tag, "Id", broken_);
  relationship.target = attributeText(tag, "Target", broken_);
  // Other kinds of sheet and targets outside the package are marked here and left out by sheets().
  relationship.worksheet = attributeText(tag, "Type", broken_).ends_with("/worksheet") &&
                           attributeText(tag, "TargetMode", broken_) != "External";
  relationships.push_back(std::move(relationship));
}

std::vector<SheetEntry> XlsxSheetList::sheets() const {
  std::vector<SheetEntry> sheets;
  for (const Named& named : named_) {
    // The workbook's order of sheets is kept. If an id occurs twice, its first relationship
    // counts; a sheet whose id has none is skipped.
    const auto found =
        std::find_if(relationships.begin(), relationships.end(),
                     [&](const Relationship& relationship) { return relationship.id == named.id; });
    if (found == relationships.end() || !found->worksheet) continue;
    sheets.push_back({named.name, partPath(found->target)});
  }
  return sheets;
}

// ---- The shared strings ----

void SharedStringsReader::text(std::string_view raw) {
  if (!inText_) return;
  // XML references are decoded first and the _xHHHH_ escapes after that, on the decoded
  // characters.
  decoder_.add(raw, [&](std::string_view decoded) {
    escapes_.add(decoded, [&](std::string_view piece) { strings_.text.append(piece); });
  });
}

// The strings are stored end to end in strings_.text, and ends gets the offset where each one
// stops. The text runs of one item are simply appended, so formatted text becomes one string.
void SharedStringsReader::tag(const XmlTag& tag) {
  const std::string_view local = xmlLocalName(tag.name);
  const auto append = [&](std::string_view piece) { strings_.text.append(piece); };
  switch (tag.kind) {
    case XmlTagKind::start:
      if (local == "si") {
        inItem_ = true;
      } else if (local == "rPh") {
        // Text inside a phonetic run is a reading aid and not part of the string, so it is left
        // out while this count is above 0.
        ++phonetic_;
      } else if (local == "t" && inItem_ && phonetic_ == 0) {
        inText_ = true;
      }
      break;
    case XmlTagKind::empty:
      // An empty item still takes an index; without its entry, the indexes of the strings after it
      // would shift.
      if (local == "si") strings_.ends.push_back(strings_.text.size());
      break;
    case XmlTagKind::end:
      if (local == "t" && inText_) {
        inText_ = false;
        // Passes on what the escape reader still holds, such as the start of an escape that was
        // not completed.
        escapes_.finish(append);
      } else if (local == "rPh") {
        --phonetic_;
      } else if (local == "si") {
        inItem_ = false;
        strings_.ends.push_back(strings_.text.size());
      }
      break;
    case XmlTagKind::cdata:
      if (inText_) escapes_.add(tag.raw.substr(9, tag.raw.size() - 12), append);
      break;
    case XmlTagKind::other:
      break;
  }
}

// ---- A sheet ----

XlsxSheet::XlsxSheet(const SharedStrings& strings, SheetScan& scan)
    : strings_(strings), scan_(&scan), stream_(*this, nullptr) {}

// Columns count from 1 in this class, hence nameColumn + 1. counted_ is the last row whose answer
// has been counted, so it starts just before the first data row.
XlsxSheet::XlsxSheet(const SharedStrings& strings, const SheetScan& scan,
                     const SheetSettings& settings, std::size_t nameColumn, const Answers& answers,
                     std::size_t answerCells, OutputBuffer& out)
    : strings_(strings),
      scanned_(&scan),
      header_(settings.header),
      nameColumn_(nameColumn + 1),
      answers_(&answers),
      answerCells_(answerCells),
      out_(&out),
      stream_(*this, &out),
      counted_(firstDataRow(scan, settings.header) - 1),
      name_(settings.naming) {}

bool XlsxSheet::feed(std::string_view piece) { return stream_.feed(piece) && !broken_; }

bool XlsxSheet::finish() {
  // Input without a sheetData element is refused even if it is well formed.
  return stream_.finish() && !broken_ && seenSheetData_ && decoder_.good();
}

void XlsxSheet::text(std::string_view raw) {
  if (!wanted_ || !(inValue_ || inText_)) return;
  decoder_.add(raw, [&](std::string_view decoded) {
    // For a shared cell the text is an index into the strings, so it is collected in both passes
    // and looked up in endCell; no escapes apply to it.
    if (type_ == CellType::shared) {
      cellText_.append(decoded);
    } else {
      escapes_.add(decoded, [&](std::string_view piece) { value(piece); });
    }
  });
}

void XlsxSheet::value(std::string_view decoded) {
  if (scan_ != nullptr) {
    if (scan_->headerRow == 0) cellText_.append(decoded);
  } else {
    name_.add(decoded);
  }
}

// Places elements by depth: worksheet at 1, sheetData at 2, rows at 3, cells at 4 and their parts
// at 5. Names alone would not do, as other elements may use the same ones elsewhere.
void XlsxSheet::tag(const XmlTag& tag) {
  if (broken_) return;
  const std::string_view local = xmlLocalName(tag.name);
  const std::size_t depth = stream_.depth();
  const auto endText = [&] {
    escapes_.finish([&](std::string_view piece) { value(piece); });
    if (!decoder_.good()) broken_ = true;
    // Cleared so that nothing left from one element's text runs into the next one.
    decoder_.clear();
  };
  switch (tag.kind) {
    case XmlTagKind::start:
    case XmlTagKind::empty: {
      const bool empty = tag.kind == XmlTagKind::empty;
      if (depth == 1) {
        if (local != "worksheet") broken_ = true;
      } else if (depth == 2) {
        if (local == "sheetData") {
          seenSheetData_ = true;
          inSheetData_ = !empty;
        } else if (local == "dimension" && out_ != nullptr) {
          widenDimension(tag);
        }
      } else if (depth == 3 && inSheetData_ && local == "row") {
        startRow(tag);
        if (empty) endRow();
      } else if (depth == 4 && inRow_ && local == "c") {
        startCell(tag);
        if (empty) endCell();
      } else if (depth == 5 && inCell_) {
        // A formula makes the cell used too, though its text is not read.
        if (local == "v" || local == "f" || local == "is") cellUsed_ = true;
        if (!empty && local == "v") inValue_ = true;
        if (!empty && local == "is") inInline_ = true;
      } else if (inInline_ && (depth == 6 || depth == 7)) {
        if (local == "rPh" && !empty) ++phonetic_;
        if (local == "t" && !empty && phonetic_ == 0) inText_ = true;
      }
      break;
    }
    case XmlTagKind::end:
      if (depth == 2 && local == "sheetData") {
        inSheetData_ = false;
      } else if (depth == 3 && inRow_) {
        endRow();
      } else if (depth == 4 && inCell_) {
        endCell();
      } else if (depth == 5 && inCell_) {
        if (inValue_) endText();
        inValue_ = false;
        inInline_ = false;
      } else if (inInline_) {
        // At the depths where its start is counted, so that the count stays balanced.
        if (local == "rPh" && (depth == 6 || depth == 7)) --phonetic_;
        if (local == "t" && inText_) {
          endText();
          inText_ = false;
        }
      }
      break;
    case XmlTagKind::cdata:
      if (wanted_ && (inValue_ || inText_)) {
        // CDATA content needs no reference decoding, but the _xHHHH_ escapes still apply to it.
        const std::string_view content = tag.raw.substr(9, tag.raw.size() - 12);
        if (type_ == CellType::shared) {
          cellText_.append(content);
        } else {
          escapes_.add(content, [&](std::string_view piece) { value(piece); });
        }
      }
      break;
    case XmlTagKind::other:
      break;
  }
}

void XlsxSheet::startRow(const XmlTag& tag) {
  std::string_view number;
  const std::uint64_t previous = row_;
  // A row without a number follows the one before it.
  row_ = xmlAttribute(tag.attributes, "r", number) ? decimalNumber(number) : row_ + 1;
  // Rows come in order, as the format has them: the answers are written and counted so.
  if (row_ == 0 || row_ > maxSheetRows || row_ <= previous) broken_ = true;
  inRow_ = true;
  rowUsed_ = false;
  rowWidth_ = 0;
  answered_ = false;
  column_ = 0;
  rowTexts_.clear();
  name_.clear();
  nameIndex_ = noNameIndex;
}

void XlsxSheet::endRow() {
  inRow_ = false;
  if (scan_ != nullptr) {
    if (!rowUsed_) return;
    scan_->lastRow = std::max(scan_->lastRow, row_);
    scan_->noteWidth(row_, rowWidth_);
    if (scan_->headerRow != 0) return;
    scan_->headerRow = row_;
    std::uint64_t width = 0;
    // Columns count from 1, so the highest one is the number of fields, and column c goes to index
    // c - 1. Columns in between without a used cell stay empty.
    for (const auto& cell : rowTexts_) width = std::max(width, cell.first);
    scan_->headerFields.assign(static_cast<std::size_t>(width), std::string());
    for (auto& cell : rowTexts_)
      scan_->headerFields[static_cast<std::size_t>(cell.first - 1)] = std::move(cell.second);
    return;
  }
  if (answered_) return;
  // A row without cells (<row .../>) has no name, so it gets no cell: nothing to open.
  writeAnswer();
}

void XlsxSheet::startCell(const XmlTag& tag) {
  // One pass over the attributes for the reference and the type.
  std::string_view reference;
  std::string_view type;
  bool referenced = false;
  forEachXmlAttribute(tag.attributes, [&](std::string_view name, std::string_view value) {
    if (name == "r") {
      reference = value;
      referenced = true;
    } else if (name == "t") {
      type = value;
    }
    // Goes on until both attributes are found.
    return !referenced || type.empty();
  });
  if (referenced) {
    const CellReference cell = cellReference(reference);
    // So do a row's cells: a name cell after the answer cells' place would change the name.
    if (cell.column == 0 || cell.column <= column_) broken_ = true;
    column_ = cell.column;
  } else if (++column_ > maxSheetColumns) {
    broken_ = true;
  }
  type_ = type == "s"           ? CellType::shared
          : type == "inlineStr" ? CellType::inlineString
                                : CellType::other;
  inCell_ = true;
  cellUsed_ = false;
  cellText_.clear();
  if (scan_ != nullptr) {
    // Every cell's text is decoded, so that the rewrite meets nothing that the scan did not;
    // the header's is kept.
    wanted_ = true;
    return;
  }
  wanted_ = column_ == nameColumn_;
  // No used cell lies beyond lastColumn, so the row's name, if it has one, has been read by now.
  // The answer must be written before dropping starts, to come ahead of this cell.
  if (column_ > scanned_->lastColumn) {
    if (!answered_) writeAnswer();
    // An empty cell where an answer cell now is gives way to it.
    if (column_ <= scanned_->lastColumn + answerCells_) {
      stream_.startDropping();
      dropping_ = true;
    }
  }
}

void XlsxSheet::endCell() {
  inCell_ = false;
  if (dropping_) {
    // Ends with the cell's own end, so that the next cell is copied again unless startCell drops
    // it too.
    stream_.stopDropping();
    dropping_ = false;
  }
  if (cellUsed_) {
    rowUsed_ = true;
    rowWidth_ = std::max(rowWidth_, column_);
  }
  std::string_view shared;
  if (wanted_ && cellUsed_ && type_ == CellType::shared) {
    const std::uint64_t index = decimalNumber(cellText_);
    // An index past the strings is refused, and so is text that gives 0 without being exactly "0",
    // which would otherwise pass for the first string.
    if (index >= strings_.size() || (index == 0 && cellText_ != "0")) {
      broken_ = true;
    } else {
      shared = strings_.at(static_cast<std::size_t>(index));
    }
  }
  if (scan_ != nullptr) {
    if (!cellUsed_) return;
    scan_->lastColumn = std::max(scan_->lastColumn, column_);
    if (scan_->headerRow == 0)
      rowTexts_.emplace_back(
          column_, type_ == CellType::shared ? std::string(shared) : std::move(cellText_));
    return;
  }
  if (!wanted_) return;
  // The other types reached name_ piece by piece through value(); a shared string is known just
  // here, once its index is complete.
  if (type_ == CellType::shared && cellUsed_) name_.add(shared);
  nameIndex_ = cellUsed_ ? name_.index() : noNameIndex;
  wanted_ = false;
}

void XlsxSheet::countRows(std::uint64_t through) noexcept {
  // Rows that the sheet leaves out still count as rows without a name. With counted_ at 4 and the
  // next row 8, this counts rows 5, 6 and 7.
  for (; counted_ < through; ++counted_) out_->countAnswer(noNameIndex);
}

void XlsxSheet::writeAnswer() {
  answered_ = true;
  const bool headerRow = header_ && row_ == scanned_->headerRow;
  const bool dataRow = row_ >= firstDataRow(*scanned_, header_) && row_ <= scanned_->lastRow;
  // Rows before the data or after its end are marked as answered, and get neither a cell nor a
  // count.
  if (!headerRow && !dataRow) return;
  if (dataRow) {
    countRows(row_ - 1);
    counted_ = std::max(counted_, row_);
    // A data row without a name is counted but gets no cell.
    if (nameIndex_ == noNameIndex) {
      out_->countAnswer(noNameIndex);
      return;
    }
  }
  const auto reference = [&](std::uint64_t column) {
    // The tag is left open after the reference, as in <c r="E7", because the answer's stored
    // markup continues it with the type.
    written_.assign("<c r=\"");
    appendColumnLetters(written_, column);
    written_.append(std::to_string(row_)).append("\"");
  };
  reference(scanned_->lastColumn + 1);
  // Puts the opening ahead of the current tag, be it an empty cell or the row's end; the answer
  // appended next completes it.
  stream_.insertBefore(written_);
  // A single cell has no boundaries to search for, so the stored answer can go out whole.
  if (answerCells_ == 1) {
    if (headerRow) {
      out_->append(answers_->header());
    } else {
      appendAnswerAt(*out_, *answers_, nameIndex_);
    }
    return;
  }
  // Each of the cells gets its reference too: the bytes between them are the markup's (the
  // values are escaped, so hold no '<').
  if (!headerRow) out_->countAnswer(nameIndex_);
  std::string_view cells = headerRow ? answers_->header() : answers_->answerAt(nameIndex_);
  constexpr std::string_view between = "</c><c";
  for (std::uint64_t next = scanned_->lastColumn + 2;; ++next) {
    const std::size_t at = cells.find(between);
    if (at == std::string_view::npos) break;
    // Copies up to and including the next cell's "<c", so that its reference can go in before the
    // rest of its tag. With lastColumn 4 in row 7, the first cell is E7 and the next F7.
    out_->append(cells.substr(0, at + between.size()));
    cells.remove_prefix(at + between.size());
    reference(next);
    out_->append(std::string_view(written_).substr(2));  // past "<c"
  }
  out_->append(cells);
}

void XlsxSheet::widenDimension(const XmlTag& tag) {
  std::string_view reference;
  if (!xmlAttribute(tag.attributes, "ref", reference)) return;
  const std::size_t colon = reference.find(':');
  const std::string_view first = reference.substr(0, colon);
  const std::string_view last =
      colon == std::string_view::npos ? reference : reference.substr(colon + 1);
  const CellReference end = cellReference(last);
  const std::uint64_t widest = scanned_->lastColumn + answerCells_;
  // A reference that can't be read, or that is already wide enough, stays as it is.
  if (end.column == 0 || end.row == 0 || end.column >= widest) return;
  const auto at = static_cast<std::size_t>(reference.data() - tag.raw.data());
  // Just the end column changes: with lastColumn 4 and two answer cells, "A1:D9" becomes "A1:F9".
  // A single cell "A1" serves as both ends and becomes "A1:F1".
  written_.assign(tag.raw.substr(0, at)).append(first).append(":");
  appendColumnLetters(written_, widest);
  written_.append(std::to_string(end.row)).append(tag.raw.substr(at + reference.size()));
  stream_.replace(written_);
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
#include "quorbel/reader/workbook_ods.hpp"

#include <algorithm>

namespace quorbel::batch {

namespace {

// The value of the attribute with this local name, whatever its prefix.
bool localAttribute(const XmlTag& tag, std::string_view local, std::string_view& value) {
  bool found = false;
  forEachXmlAttribute(tag.attributes, [&](std::string_view name, std::string_view raw) {
    if (xmlLocalName(name) != local) return true;
    value = raw;
    found = true;
    // Returning false ends the walk, so the first match wins; without a match, value stays as the
    // caller left it.
    return false;
  });
  return found;
}

// How often a row or cell repeats (at least once, and no more than any sheet's rows).
std::uint64_t repeatOf(const XmlTag& tag, std::string_view local) {
  std::string_view value;
  if (!localAttribute(tag, local, value)) return 1;
  // A count of 0 becomes 1 and a huge one becomes maxSheetRows, so the row and column positions
  // summed from these counts move forward by a bounded step.
  return std::clamp<std::uint64_t>(decimalNumber(value), 1, maxSheetRows);
}

// The name's prefix with its colon ("table:"), or none.
std::string_view prefixOf(std::string_view name) {
  // The colon stays in the result, so that a local name can be put straight after it:
  // "table:table-row" gives "table:".
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1);
}

// A label as a paragraph's text: escaped for XML, with the white space that a paragraph would
// collapse (a space at its start or after another, a tab, a line end) as its elements.
void odsText(std::string& out, std::string_view value) {
  // Starts true so that a space at the very start becomes an element, since paragraphText would
  // drop a plain one there.
  bool afterSpace = true;
  std::size_t from = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const char byte = value[at];
    const bool space = byte == ' ';
    // Ordinary bytes are left pending from the position in from, and are copied in one run when a
    // special byte or the end is reached.
    if (!(space && afterSpace) && byte != '\t' && byte != '\n' && byte != '\r') {
      afterSpace = space;
      continue;
    }
    appendXmlEscaped(out, value.substr(from, at - from));
    from = at + 1;
    out += byte == ' '    ? "<text:s/>"
           : byte == '\t' ? "<text:tab/>"
           : byte == '\n' ? "<text:line-break/>"
                          : "&#13;";
    // An element is not a collapsible space, so a plain space may follow it. With three spaces
    // after "a", the first stays plain, the second becomes <text:s/> and the third is plain again.
    afterSpace = false;
  }
  appendXmlEscaped(out, value.substr(from));
}

// An empty cell's tag written again with another repetition (0: not written).
void appendRepeated(std::string& out, const XmlTag& tag, std::uint64_t repeat) {
  if (repeat == 0) return;
  std::string_view value;
  if (localAttribute(tag, "number-columns-repeated", value)) {
    // The value is a view into the tag's own bytes, so its distance from their start tells where
    // to cut. The digits alone are exchanged, and the cell's other attributes, such as its style,
    // stay as they were.
    const auto at = static_cast<std::size_t>(value.data() - tag.raw.data());
    out.append(tag.raw.substr(0, at))
        .append(std::to_string(repeat))
        .append(tag.raw.substr(at + value.size()));
    return;
  }
  // An empty cell's tag ends in "/>".
  out.append(tag.raw.substr(0, tag.raw.size() - 2));
  // Without the attribute the tag stands for one cell, so it is added for a larger count, under
  // the prefix that the tag itself uses.
  if (repeat > 1) {
    out.append(" ").append(prefixOf(tag.name)).append("number-columns-repeated=\"");
    out.append(std::to_string(repeat)).append("\"");
  }
  out.append("/>");
}

}  // namespace

// A cell here carries no reference to its position, so the first answer cell opens like the ones
// after it.
const CellMarkup odsCells = {
    .first = "<table:table-cell office:value-type=\"string\"><text:p>",
    .open = "<table:table-cell office:value-type=\"string\"><text:p>",
    .close = "</text:p></table:table-cell>",
    .text = odsText,
};

// Sets up the scan: a non-null scans_ is what the other methods test to tell the scan from the
// rewrite, and the stream gets no output to copy to.
OdsContent::OdsContent(std::vector<SheetScan>& scans) : scans_(&scans), stream_(*this, nullptr) {}

// Sets up the rewrite of one sheet. The scans, the answers and the output are kept as pointers, so
// they must outlive this object, and scans must have an entry at index sheet, which is read
// without a check.
OdsContent::OdsContent(const std::vector<SheetScan>& scans, std::size_t sheet,
                       const SheetSettings& settings, std::size_t nameColumn,
                       const Answers& answers, std::size_t answerCells, OutputBuffer& out)
    : scanned_(&scans),
      sheet_(sheet),
      header_(settings.header),
      nameColumn_(nameColumn),
      answers_(&answers),
      answerCells_(answerCells),
      out_(&out),
      stream_(*this, &out),
      name_(settings.naming) {}

bool OdsContent::feed(std::string_view piece) {
  return stream_.feed(piece) && !broken_ && decoder_.known();
}

bool OdsContent::finish() { return stream_.finish() && !broken_ && decoder_.good(); }

void OdsContent::text(std::string_view raw) {
  // Characters count inside a paragraph of a wanted cell, and not within a note, annotation or
  // ruby text, whose depth skipped_ holds.
  if (!wanted_ || inParagraph_ == 0 || skipped_ != 0) return;
  decoder_.add(raw, [&](std::string_view decoded) { paragraphText(decoded); });
}

// A paragraph's characters: each run of white space is one space, none at its start.
void OdsContent::paragraphText(std::string_view decoded) {
  // spaceBefore_ outlives the call, so white space that is split between two pieces or two nested
  // elements still gives one space. "a", a space, a line end, a space and "b" come out as "a b".
  std::size_t from = 0;
  for (std::size_t at = 0; at < decoded.size(); ++at) {
    const char byte = decoded[at];
    if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r') continue;
    if (at > from) {
      add(decoded.substr(from, at - from));
      spaceBefore_ = false;
    }
    if (!spaceBefore_) add(" ");
    spaceBefore_ = true;
    from = at + 1;
  }
  if (from < decoded.size()) {
    add(decoded.substr(from));
    spaceBefore_ = false;
  }
}

void OdsContent::add(std::string_view text) {
  if (scans_ != nullptr) {
    // Once the header row is known, the scan still decodes the text but has no use for it and
    // drops it.
    if (scan_->headerRow == 0) cellText_.append(text);
  } else {
    name_.add(text);
  }
}

// Drives the state from the element depths: an outermost table opens a sheet, a row opens at any
// depth inside it, a cell must be the row's direct child, and a paragraph the cell's. An empty tag
// has no end tag to follow, so its end is handled at once.
void OdsContent::tag(const XmlTag& tag) {
  if (broken_) return;
  const std::string_view local = xmlLocalName(tag.name);
  const std::size_t depth = stream_.depth();
  switch (tag.kind) {
    case XmlTagKind::start:
    case XmlTagKind::empty: {
      const bool empty = tag.kind == XmlTagKind::empty;
      if (depth == 1 && local != "document-content" && local != "document") broken_ = true;
      if (local == "table" && prefixOf(tag.name) == "table:") {
        // A table nested in a cell raises tableDepth_ to 2 or more, and the test after this block
        // then ignores its rows and cells, so they don't disturb the outer row's counts.
        if (tableDepth_++ == 0) startTable(tag);
        if (empty && --tableDepth_ == 0) chosen_ = false;
        return;
      }
      if (!chosen_ || tableDepth_ != 1) return;
      // The depth is not fixed, since rows may sit inside row groups; startRow notes it, and cells
      // and end tags are matched against it.
      if (!inRow_ && local == "table-row") {
        startRow(tag);
        if (empty) endRow(tag);
      } else if (inRow_ && !inCell_ && depth == rowDepth_ + 1 &&
                 (local == "table-cell" || local == "covered-table-cell")) {
        startCell(tag);
        if (empty) endCell();
      } else if (inCell_ && wanted_) {
        if (depth == rowDepth_ + 2 && (local == "p" || local == "h")) {
          // Paragraphs are joined by a line end, and an empty one counts too: an empty paragraph
          // followed by "b" gives a line end and "b".
          if (paragraphs_++ > 0) add("\n");
          // Makes paragraphText drop white space at the paragraph's start.
          spaceBefore_ = true;
          if (!empty) inParagraph_ = depth;
        } else if (inParagraph_ != 0 && skipped_ == 0) {
          if (local == "s") {
            std::string_view count;
            std::uint64_t spaces = 1;
            // Without a count the element is one space; the upper bound keeps a huge count from
            // filling memory.
            if (localAttribute(tag, "c", count))
              spaces = std::clamp<std::uint64_t>(decimalNumber(count), 1, 65536);
            for (; spaces > 0; --spaces) add(" ");
            // These characters are explicit, so a plain space after them is kept and not collapsed
            // into them.
            spaceBefore_ = false;
          } else if (local == "tab") {
            add("\t");
            spaceBefore_ = false;
          } else if (local == "line-break") {
            add("\n");
            spaceBefore_ = false;
          } else if (!empty && (local == "note" || local == "annotation" || local == "ruby-text")) {
            // Holds the depth of the skipped element; its end tag at that same depth turns the
            // text on again. An empty element has nothing to skip and gets no end tag, so it must
            // not set this.
            skipped_ = depth;
          }
        }
      }
      break;
    }
    case XmlTagKind::end:
      if (local == "table" && prefixOf(tag.name) == "table:" && tableDepth_ > 0) {
        if (--tableDepth_ == 0) {
          chosen_ = false;
          scan_ = nullptr;
        }
        return;
      }
      if (!chosen_ || tableDepth_ != 1) return;
      if (inRow_ && depth == rowDepth_ && local == "table-row") {
        // The row is matched first, then the cell, the skipped element and the paragraph, by
        // depth. Since skipped_ is deeper than inParagraph_, ending a note leaves its paragraph
        // open.
        endRow(tag);
      } else if (inCell_ && depth == rowDepth_ + 1) {
        endCell();
      } else if (skipped_ != 0 && depth == skipped_) {
        skipped_ = 0;
      } else if (inParagraph_ != 0 && depth == inParagraph_) {
        inParagraph_ = 0;
      }
      break;
    case XmlTagKind::cdata:
      // The content lies between the 9 characters of the opening mark and the 3 of the closing
      // one. It bypasses the decoder because references have no meaning in a CDATA section.
      if (wanted_ && inParagraph_ != 0 && skipped_ == 0)
        paragraphText(tag.raw.substr(9, tag.raw.size() - 12));
      break;
    case XmlTagKind::other:
      break;
  }
}

void OdsContent::startTable(const XmlTag& tag) {
  // Both passes count the outermost tables in the same way, so a table's index here is its index
  // in the scans.
  const std::size_t index = tables_++;
  nextRow_ = 0;
  inRow_ = false;
  if (scans_ != nullptr) {
    scans_->emplace_back();
    // Taken anew for each table, because growing the vector may move the earlier entries.
    scan_ = &scans_->back();
    std::string_view name;
    if (localAttribute(tag, "name", name) && !decodeXmlValue(name, scan_->name)) broken_ = true;
    chosen_ = true;
  } else {
    chosen_ = index == sheet_;
  }
}

void OdsContent::startRow(const XmlTag& tag) {
  inRow_ = true;
  rowDepth_ = stream_.depth();
  rowPrefix_ = prefixOf(tag.name);
  // Rows count from 0 here: a row that starts at 4 and repeats 3 times is rows 5 to 7 of the
  // sheet, and the next one starts at 7.
  rowStart_ = nextRow_;
  rowRepeat_ = repeatOf(tag, "number-rows-repeated");
  nextRow_ += rowRepeat_;
  nextColumn_ = 0;
  rowUsed_ = false;
  answered_ = false;
  consume_ = 0;
  rowTexts_.clear();
  rowWidth_ = 0;
  name_.clear();
  nameIndex_ = noNameIndex;
}

void OdsContent::startCell(const XmlTag& tag) {
  inCell_ = true;
  cellStart_ = nextColumn_;
  cellRepeat_ = repeatOf(tag, "number-columns-repeated");
  nextColumn_ += cellRepeat_;
  std::string_view unused;
  // A tag with content counts as used whatever it holds; an empty tag needs a value type or a
  // formula to count.
  cellUsed_ = tag.kind == XmlTagKind::start || localAttribute(tag, "value-type", unused) ||
              localAttribute(tag, "formula", unused);
  cellText_.clear();
  paragraphs_ = 0;
  inParagraph_ = 0;
  skipped_ = 0;
  if (scans_ != nullptr) {
    // Every used cell's text is decoded, so that the rewrite meets nothing that the scan did
    // not; the header's is kept.
    wanted_ = cellUsed_;
    return;
  }
  // A repeated cell covers the columns from cellStart_ up to, but not including, cellStart_ +
  // cellRepeat_, and the name column may be any of them.
  wanted_ = cellUsed_ && cellStart_ <= nameColumn_ && nameColumn_ < cellStart_ + cellRepeat_;
  const std::uint64_t last = (*scanned_)[sheet_].lastColumn;
  // Used cells end at or before last, the sheet's used width, so they stay as they are. It also
  // means that a name in this row has been read before an empty cell reaches past last.
  if (cellUsed_ || tag.kind != XmlTagKind::empty) return;
  if (!answered_ && cellStart_ + cellRepeat_ > last) {
    // Nothing is inserted in such a row: writeAnswer just does the counting, and the empty cell is
    // copied as it is.
    if (!getsCells()) {
      writeAnswer();
      return;
    }
    // The empty columns that this cell repeats are split where the answer cells go, and as
    // many of them as there are answer cells give way to them.
    const std::uint64_t before = last > cellStart_ ? last - cellStart_ : 0;
    const std::uint64_t after = cellRepeat_ - before;
    written_.clear();
    appendRepeated(written_, tag, before);
    // The order of these calls is the order in the output: the empty columns before, the answer,
    // and the empty columns left over.
    stream_.replace(written_);
    writeAnswer();
    written_.clear();
    appendRepeated(written_, tag, after > answerCells_ ? after - answerCells_ : 0);
    out_->append(written_);
    consume_ = after < answerCells_ ? answerCells_ - after : 0;
  } else if (consume_ > 0) {
    const std::uint64_t taken = std::min(consume_, cellRepeat_);
    consume_ -= taken;
    written_.clear();
    // If the whole cell is taken, the repetition is 0 and the tag vanishes.
    appendRepeated(written_, tag, cellRepeat_ - taken);
    stream_.replace(written_);
  }
}

void OdsContent::endCell() {
  inCell_ = false;
  inParagraph_ = 0;
  if (scans_ != nullptr) {
    if (cellUsed_) {
      rowUsed_ = true;
      // Cells come from left to right, so the last used cell gives the row's width.
      rowWidth_ = cellStart_ + cellRepeat_;
      scan_->lastColumn = std::max(scan_->lastColumn, rowWidth_);
      const bool header = scan_->headerRow == 0;
      if (header) rowTexts_.emplace_back(cellStart_, std::move(cellText_));
      if (header && cellRepeat_ > 1) {
        // A repeated cell is that many fields of the same text.
        const std::string repeated = rowTexts_.back().second;
        for (std::uint64_t more = 1; more < cellRepeat_ && more < 1024; ++more)
          rowTexts_.emplace_back(cellStart_ + more, repeated);
      }
    }
  } else if (wanted_) {
    // The name is complete here, so it can be looked up before the row's answer is due.
    nameIndex_ = name_.index();
  }
  wanted_ = false;
}

std::uint64_t OdsContent::dataRows() const noexcept {
  const SheetScan& scan = (*scanned_)[sheet_];
  // Counts the sheet's rows, from 1, that this element and the data range share. Rows 5 to 7 with
  // the data ending at row 6 give 2; the test before the subtraction keeps an empty range from
  // wrapping round.
  const std::uint64_t first = std::max(rowStart_ + 1, firstDataRow(scan, header_));
  const std::uint64_t last = std::min(rowStart_ + rowRepeat_, scan.lastRow);
  return last >= first ? last - first + 1 : 0;
}

bool OdsContent::getsCells() const noexcept {
  if (header_ && rowStart_ + 1 == (*scanned_)[sheet_].headerRow) return true;
  return dataRows() > 0 && nameIndex_ != noNameIndex;
}

void OdsContent::writeAnswer() {
  answered_ = true;
  if (header_ && rowStart_ + 1 == (*scanned_)[sheet_].headerRow) {
    out_->append(answers_->header());
    return;
  }
  const std::uint64_t rows = dataRows();
  if (rows == 0) return;
  if (nameIndex_ == noNameIndex) {
    // Rows without a name get no cells but are still counted, one by one.
    for (std::uint64_t row = 0; row < rows; ++row) out_->countAnswer(noNameIndex);
    return;
  }
  // A repeated row is one element: it gets its answer once, and counts as every row it is.
  appendAnswerAt(*out_, *answers_, nameIndex_);
  // Starts at 1, as the call above stands for the first row.
  for (std::uint64_t row = 1; row < rows; ++row) out_->countAnswer(nameIndex_);
}

void OdsContent::endRow(const XmlTag& tag) {
  inRow_ = false;
  if (scans_ != nullptr) {
    // Unused rows leave no trace, so headerRow becomes the first used row, counted from 1, with 0
    // meaning none yet.
    if (!rowUsed_) return;
    scan_->lastRow = std::max(scan_->lastRow, rowStart_ + rowRepeat_);
    scan_->noteWidth(rowStart_ + 1, rowWidth_);
    if (scan_->headerRow != 0) return;
    scan_->headerRow = rowStart_ + 1;
    // A header's fields as far as a sheet has columns, however far a cell repeats.
    scan_->headerFields.assign(static_cast<std::size_t>(std::min(rowWidth_, maxSheetColumns)),
                               std::string());
    for (auto& cell : rowTexts_)
      if (cell.first < scan_->headerFields.size())
        scan_->headerFields[static_cast<std::size_t>(cell.first)] = std::move(cell.second);
    return;
  }
  // startCell has already placed or counted the answer at an empty cell past the used width.
  if (answered_) return;
  if (tag.kind == XmlTagKind::end && getsCells()) {
    // The row's cells end before the last used column: empty ones fill the gap.
    const std::uint64_t last = (*scanned_)[sheet_].lastColumn;
    written_.clear();
    // With last 5 and cells up to column 3, one empty cell that repeats twice is written, so that
    // the answer lands in the same column as in the other rows.
    if (nextColumn_ < last) {
      written_.append("<").append(rowPrefix_).append("table-cell");
      if (last - nextColumn_ > 1) {
        written_.append(" ").append(rowPrefix_).append("number-columns-repeated=\"");
        written_.append(std::to_string(last - nextColumn_)).append("\"");
      }
      written_.append("/>");
    }
    // Goes ahead of the row's end tag, and the answer that writeAnswer appends follows it inside
    // the row.
    stream_.insertBefore(written_);
  } else if (getsCells()) {
    return;  // a row element without cells gets none
  }
  writeAnswer();
}

}  // namespace quorbel::batch

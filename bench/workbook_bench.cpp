// SPDX-License-Identifier: MIT
// A sheet's XML of 10^6 rows x 5 columns (about 334 MB, as LibreOffice writes an .xlsx sheet)
// scanned and written back with the answer cells, in the page's pieces of 1 MiB, beside the
// floor of a rewrite: finding every tag's '<' and copying every byte to the same output.
// Prints each pass's MB/s, the fastest of three rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/column_choice.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/workbook.hpp"
#include "quorbel/reader/workbook_xlsx.hpp"

namespace {

using quorbel::batch::SheetScan;

constexpr std::size_t pieceSize = std::size_t{1} << 20;
// Bytes that count has received since the last reset. The floor adds to it too, but each rewriting
// round sets it back to zero.
std::uint64_t written = 0;

// The sink of the output buffers: it adds up sizes and drops the bytes, so no file or pipe is part
// of the timing.
bool count(void* /*context*/, std::string_view bytes) {
  written += bytes.size();
  return true;
}

// Builds the whole sheet in memory: one header row and then `rows` data rows, hence the
// dimension's last row of rows + 1.
std::string sheetXml(std::size_t rows) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:E)" +
      std::to_string(rows + 1) + R"("/><sheetData>)";
  // Cells of type "s" hold an index into the shared strings that main fills, those of type "n" the
  // number itself. Row 12 with name 7 gives A12 = 7 (Anna), B12 = 84, C12 = 27 (Stadt12), D12 =
  // 4.3333 and E12 = 12.
  const auto row = [&](std::size_t number, std::size_t name) {
    const std::string r = std::to_string(number);
    xml +=
        R"(<row r=")" + r +
        R"(" customFormat="false" ht="12.8" hidden="false" customHeight="false" outlineLevel="0" collapsed="false">)";
    xml += R"(<c r="A)" + r + R"(" s="0" t="s"><v>)" + std::to_string(name) + "</v></c>";
    xml += R"(<c r="B)" + r + R"(" s="0" t="n"><v>)" + std::to_string(number * 7) + "</v></c>";
    xml +=
        R"(<c r="C)" + r + R"(" s="0" t="s"><v>)" + std::to_string(15 + number % 100) + "</v></c>";
    xml += R"(<c r="D)" + r + R"(" s="0" t="n"><v>)" + std::to_string(number / 3) + ".3333</v></c>";
    xml += R"(<c r="E)" + r + R"(" s="0" t="n"><v>)" + std::to_string(number % 1000) +
           "</v></c></row>";
  };
  // Only A1 is a real heading, index 0 (Vorname); the other cells of row 1 are filled like data,
  // B1 with 7 for example.
  row(1, 0);
  // The names cycle through indexes 5 to 14: row 2 gets 7 (Anna), row 10 gets 5 (Kirsten).
  for (std::size_t number = 2; number <= rows + 1; ++number) row(number, 5 + number % 10);
  return xml + "</sheetData></worksheet>";
}

// Runs the pass three times and keeps the shortest time, so a disturbance in one round does not
// count. What a pass captures survives between rounds, so the pass must reset it itself.
template <typename Pass>
double seconds(Pass&& pass) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string xml = sheetXml(1000000);
  const std::string_view all = xml;
  quorbel::batch::SharedStrings strings;
  // The texts are joined without separators and ends holds where each one stops: Vorname ends at
  // 7, Zahl at 11. The order must match the indexes in sheetXml, with names from 5 and towns from
  // 15.
  for (const std::string_view text :
       {"Vorname", "Zahl", "Stadt", "Wert", "Rest", "Kirsten", "Otto", "Anna", "Alex", "Maria",
        "Jonas", "Lea", "Paul", "Mia", "Ute"}) {
    strings.text += text;
    strings.ends.push_back(strings.text.size());
  }
  // Indexes 15 to 114, the range of column C's 15 + number % 100.
  for (int index = 0; index < 100; ++index) {
    strings.text += "Stadt" + std::to_string(index);
    strings.ends.push_back(strings.text.size());
  }
  // Allocated once, outside the timings, and used by both the floor and the rewrite, so the two
  // differ in their work and not in their buffer.
  std::vector<char> storage(std::size_t{8} << 20);

  const double floor = seconds([&] {
    quorbel::batch::OutputBuffer out(storage, count, nullptr);
    std::size_t tags = 0;
    for (std::size_t at = 0; at < all.size(); at += pieceSize) {
      const std::string_view piece = all.substr(at, pieceSize);
      // Each hit is stepped over before the next search. If '<' is a piece's last byte, the
      // remaining length is 0 and memchr returns null, which ends the loop.
      for (const char* next = piece.data();
           (next = static_cast<const char*>(std::memchr(
                next, '<', static_cast<std::size_t>(piece.data() + piece.size() - next)))) !=
           nullptr;
           ++next)
        ++tags;
      out.append(piece);
    }
    out.flush();
    // Using the count keeps the compiler from dropping the search as dead code.
    if (tags == 0) std::puts("no tags");
  });
  // Outlives the timed pass because the column choice and the rewrite below work from the last
  // round's result.
  SheetScan scan;
  const double scanning = seconds([&] {
    scan = {};
    quorbel::batch::XlsxSheet sheet(strings, scan);
    for (std::size_t at = 0; at < all.size(); at += pieceSize)
      sheet.feed(all.substr(at, pieceSize));
    if (!sheet.finish()) std::puts("scan failed");
  });
  const quorbel::batch::SheetSettings settings{"Vorname", true, quorbel::batch::Naming::plain};
  quorbel::batch::CsvOutcome refusal;
  const std::size_t column = quorbel::batch::sheetColumn(scan, settings, refusal);
  const quorbel::batch::CsvStyle style;
  const auto answers = quorbel::batch::Answers::forCells(style, quorbel::batch::xlsxCells);
  const double rewriting = seconds([&] {
    // Without this the total printed at the end would include the floor's bytes and the earlier
    // rounds.
    written = 0;
    quorbel::batch::OutputBuffer out(storage, count, nullptr);
    quorbel::batch::XlsxSheet sheet(strings, scan, settings, column, answers, 1, out);
    for (std::size_t at = 0; at < all.size(); at += pieceSize)
      sheet.feed(all.substr(at, pieceSize));
    if (!sheet.finish()) std::puts("rewrite failed");
    // Inside the timed pass, so that the bytes still in storage are counted in both the time and
    // written.
    out.flush();
  });
  // Decimal megabytes of input. Every rate divides this same size, so the rewrite compares
  // directly with the floor although it puts out a different number of bytes.
  const double megabytes = static_cast<double>(all.size()) / 1e6;
  std::printf("sheet XML: %.1f MB, 10^6 rows x 5 columns\n", megabytes);
  std::printf("floor (find every '<', copy every byte): %7.0f MB/s\n", megabytes / floor);
  std::printf("scan:                                    %7.0f MB/s (%.2f s)\n",
              megabytes / scanning, scanning);
  std::printf("rewrite:                                 %7.0f MB/s (%.2f s, %.1f MB out)\n",
              megabytes / rewriting, rewriting, static_cast<double>(written) / 1e6);
  return 0;
}

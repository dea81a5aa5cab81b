// SPDX-License-Identifier: MIT
// Arbitrary bytes through quorbel-batch's readers, in pieces of a size the input chooses,
// against a plain reading of the whole input at once: every line and every CSV record gives
// exactly its one answer (of the name as it is, folded or its first word, by the library's
// functions on the whole name), and a CSV record's bytes come out as they went in, filled up
// to the header's width (or the first record's, without a header) after a "sep=" line. The same
// bytes in another encoding go through the decoding layer, streamed and on threads, against iconv's
// conversion of the whole input, and the readers then read the UTF-8; the detection of -e auto
// is the rule read plainly.
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/fold.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/decoding_threads.hpp"
#include "quorbel/reader/encoding_detection.hpp"
#include "quorbel/reader/iconv_encoding.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/name_tail.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/parallel_csv.hpp"
#include "quorbel/reader/parallel_detection.hpp"
#include "quorbel/reader/parallel_lines.hpp"
#include "quorbel/reader/thread_policy.hpp"

namespace {

using quorbel::batch::Answers;
using quorbel::batch::CsvAnnotator;
using quorbel::batch::CsvOutcome;
using quorbel::batch::CsvProblem;
using quorbel::batch::DecodeFault;
using quorbel::batch::Decoding;
using quorbel::batch::Encoding;
using quorbel::batch::InputDecoder;
using quorbel::batch::LineAnswerer;
using quorbel::batch::Naming;
using quorbel::batch::OutputBuffer;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool appendTo(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

// The text as a file, for the readers that take one.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view text) : fd_(::memfd_create("batch_fuzz", 0)) {
    check(fd_ >= 0 && ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    check(::lseek(fd_, 0, SEEK_SET) == 0);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(fd_); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

// Three threads over reads of a few bytes, so that every boundary falls everywhere.
constexpr unsigned fuzzThreads = 3;

// Feeds the text in pieces of the given size (0: whole).
template <typename Reader>
void feedInPieces(Reader& reader, std::string_view text, std::size_t piece) {
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
}

const quorbel::Labels labels = {"m", "w\"", "n,;\t\r\n|"};

struct Answer {
  std::string label;
  std::string female;
  std::string male;
};

// The name that a line or field stands for: as it is, trimmed, or its first word.
std::string_view nameIn(std::string_view text, Naming naming) {
  if (naming == Naming::folded) return quorbel::TrimName(text);
  if (naming == Naming::firstWord || naming == Naming::foldedFirstWord)
    return quorbel::FirstWord(text);
  return text;
}

// The answer to a name that is not empty.
Answer answerFor(std::string_view name, Naming naming = Naming::plain) {
  const bool folded = naming == Naming::folded || naming == Naming::foldedFirstWord;
  const quorbel::Scores scores = folded ? quorbel::ScoreFoldedName(name) : quorbel::ScoreName(name);
  return {std::string(quorbel::LabelFor(labels, scores)), std::to_string(scores.oestrogen),
          std::to_string(scores.testosteron)};
}

// What the CSV reader is told beside the column, and how names are taken.
struct Shape {
  Naming naming = Naming::plain;
  bool header = true;
  bool delimiterGiven = true;
};

// The stand-in that -f and -w keep of a name in pieces scores as the whole name.
void checkShapedTail(std::string_view name, std::size_t piece, Naming naming) {
  if (naming == Naming::plain) return;
  quorbel::batch::ShapedTail tail(naming);
  if (piece == 0) piece = name.size() + 1;
  for (std::size_t at = 0; at < name.size(); at += piece) tail.add(name.substr(at, piece));
  const std::string_view kept = tail.view();
  check(kept.size() <= quorbel::batch::shapedTailBytes);
  const std::string_view whole = nameIn(name, naming);
  const std::string_view standIn = nameIn(kept, naming);
  check(whole.empty() == standIn.empty());
  if (!whole.empty())
    check(answerFor(whole, naming).label == answerFor(standIn, naming).label &&
          answerFor(whole, naming).female == answerFor(standIn, naming).female &&
          answerFor(whole, naming).male == answerFor(standIn, naming).male);
}

// The kept tail of a name that came in pieces scores as the whole name.
void checkTail(std::string_view name, std::size_t piece) {
  quorbel::batch::NameTail tail;
  if (piece == 0) piece = name.size() + 1;
  for (std::size_t at = 0; at < name.size(); at += piece) tail.add(name.substr(at, piece));
  const quorbel::Scores whole = quorbel::ScoreName(name);
  const quorbel::Scores kept = quorbel::ScoreName(tail.view());
  check(whole.oestrogen == kept.oestrogen && whole.testosteron == kept.testosteron);
}

void checkLines(std::string_view text, std::size_t piece, bool scores, std::size_t storage,
                Naming naming) {
  std::string expected;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (naming != Naming::plain) line = nameIn(line, naming);
    if (!line.empty()) {
      const Answer answer = answerFor(line, naming);
      expected += answer.label;
      if (scores) expected += "\t" + answer.female + "\t" + answer.male;
    }
    expected += "\n";
    start = next;
  }

  std::string got;
  std::vector<char> buffer(storage);
  OutputBuffer out(buffer, appendTo, &got);
  const Answers answers = Answers::forLines(labels, scores);
  LineAnswerer reader(answers, out, naming);
  feedInPieces(reader, text, piece);
  reader.finish();
  out.flush();
  check(got == expected);

  std::string parallel;
  OutputBuffer parallelOut(buffer, appendTo, &parallel);
  const MemoryFile file(text);
  check(quorbel::batch::answerLinesInParallel(file.fd(), {fuzzThreads, 1 + piece}, answers,
                                              parallelOut, naming) == 0);
  parallelOut.flush();
  check(parallel == expected);
}

// A record as RFC 4180 reads it from the whole text.
struct Record {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;  // before its line end
  std::string ending;          // "", "\n" or "\r\n"
  std::vector<std::string> fields;
  bool open = false;  // a quoted field runs to the end of the text
};

// The records from `at` on; the first begins at `firstBegin` (before a byte order mark).
std::vector<Record> readRecords(std::string_view text, char delimiter, std::size_t at,
                                std::size_t firstBegin) {
  std::vector<Record> records;
  while (at < text.size()) {
    Record record;
    record.begin = records.empty() ? firstBegin : at;
    for (bool recordDone = false; !recordDone;) {
      std::string value;
      std::size_t unquotedFrom = at;
      if (at < text.size() && text[at] == '"') {
        ++at;
        for (;;) {
          const std::size_t quote = text.find('"', at);
          if (quote == std::string_view::npos) {
            record.open = true;
            record.contentEnd = text.size();
            records.push_back(record);
            return records;
          }
          value.append(text.substr(at, quote - at));
          at = quote + 1;
          if (at < text.size() && text[at] == '"') {
            value += '"';
            ++at;
            continue;
          }
          break;
        }
        unquotedFrom = at;
      }
      while (at < text.size() && text[at] != delimiter && text[at] != '\n') value += text[at++];
      if (at == text.size()) {
        record.contentEnd = at;
        recordDone = true;
      } else if (text[at] == delimiter) {
        ++at;
        if (at == text.size()) {  // a delimiter at the very end: one more, empty field
          record.fields.push_back(value);
          value.clear();
          record.contentEnd = at;
          recordDone = true;
        }
      } else {
        const bool crlf = at > unquotedFrom && text[at - 1] == '\r';
        if (crlf) value.pop_back();
        record.contentEnd = at - (crlf ? 1 : 0);
        record.ending = crlf ? "\r\n" : "\n";
        ++at;
        recordDone = true;
      }
      record.fields.push_back(value);
    }
    records.push_back(record);
  }
  return records;
}

std::string quoted(std::string_view value, char delimiter) {
  if (value.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string_view::npos)
    return std::string(value);
  std::string text = "\"";
  for (const char byte : value) text += byte == '"' ? std::string("\"\"") : std::string(1, byte);
  return text + "\"";
}

// The end of a byte order mark and a spreadsheet program's "sep=X" line after it (0: no such
// line); its X becomes the delimiter unless one was given.
std::size_t hintEnd(std::string_view text, char& delimiter, bool given) {
  const std::size_t mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::string_view rest = text.substr(mark);
  if (!rest.starts_with("sep=") || rest.size() < 5) return 0;
  const char hinted = rest[4];
  if (hinted == '"' || hinted == '\r' || hinted == '\n') return 0;
  std::size_t end = 0;
  if (rest.size() == 5) {
    end = 5;
  } else if (rest[5] == '\n') {
    end = 6;
  } else if (rest.substr(5, 2) == "\r\n") {
    end = 7;
  } else {
    return 0;
  }
  if (!given) delimiter = hinted;
  return mark + end;
}

constexpr bool isSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
         byte == '\r';
}

std::string_view asciiTrimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Equal in ASCII case and white space around them.
bool looselyEqual(std::string_view field, std::string_view column) {
  field = asciiTrimmed(field);
  column = asciiTrimmed(column);
  if (column.empty() || field.size() != column.size()) return false;
  for (std::size_t at = 0; at < field.size(); ++at) {
    const auto lower = [](char byte) {
      return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
    };
    if (lower(field[at]) != lower(column[at])) return false;
  }
  return true;
}

std::size_t columnNumber(std::string_view column) {
  if (column.empty() || column.size() >= 5 ||
      column.find_first_not_of("0123456789") != std::string_view::npos)
    return 0;
  return std::stoul(std::string(column));
}

std::uint64_t lineAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::uint64_t>(std::count(
                 text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

void checkCsv(std::string_view text, std::size_t piece, bool scores, std::size_t storage,
              char givenDelimiter, std::string_view column, const Shape& shape) {
  char delimiter = givenDelimiter;
  const std::size_t hint = hintEnd(text, delimiter, shape.delimiterGiven);
  const std::size_t mark = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const std::vector<Record> records = readRecords(text, delimiter, hint != 0 ? hint : mark, hint);
  const std::string d(1, delimiter);
  // The first record's bytes begin after a "sep=" line, but with the mark: without a record, the
  // mark alone stands for the file.
  std::string expected(text.substr(0, records.empty() ? std::max(hint, mark) : hint));
  CsvOutcome plain;
  std::size_t target = SIZE_MAX;
  std::size_t width = 0;
  if (!shape.header) target = columnNumber(column) - 1;
  if (records.empty() && shape.header) {
    // No header: nothing of the file is written, not even a "sep=" line.
    plain.problem = CsvProblem::emptyFile;
    expected.clear();
  }
  for (std::size_t index = 0; index < records.size() && plain.problem == CsvProblem::none;
       ++index) {
    const Record& record = records[index];
    expected.append(text.substr(record.begin, record.contentEnd - record.begin));
    if (record.open) {
      plain.problem = CsvProblem::openQuote;
      plain.line = lineAt(text, record.begin);
      break;
    }
    if (index == 0) width = record.fields.size();
    if (index == 0 && shape.header) {
      for (std::size_t field = 0; field < record.fields.size() && target == SIZE_MAX; ++field)
        if (record.fields[field] == column) target = field;
      std::size_t loose = 0;
      for (std::size_t field = 0; field < record.fields.size() && target == SIZE_MAX; ++field)
        loose += looselyEqual(record.fields[field], column) ? 1U : 0U;
      for (std::size_t field = 0; field < record.fields.size() && target == SIZE_MAX && loose == 1;
           ++field)
        if (looselyEqual(record.fields[field], column)) target = field;
      if (const std::size_t number = columnNumber(column);
          target == SIZE_MAX && number >= 1 && number <= record.fields.size())
        target = number - 1;
      if (target == SIZE_MAX) {
        plain.problem = CsvProblem::noSuchColumn;
        plain.headerFields = record.fields.size();
        std::array<std::size_t, 3> counts{};
        constexpr std::string_view likely = ";\t|";
        for (std::size_t field = 0; field < record.fields.size(); ++field) {
          if (field < quorbel::batch::shownHeaderFields)
            plain.shownFields.push_back(
                record.fields[field].substr(0, quorbel::batch::shownFieldBytes + 1));
          for (std::size_t at = 0; at < likely.size(); ++at)
            counts[at] += static_cast<std::size_t>(
                std::count(record.fields[field].begin(), record.fields[field].end(), likely[at]));
        }
        std::size_t most = 0;
        for (std::size_t at = 0; at < likely.size(); ++at) {
          if (likely[at] != delimiter && counts[at] > most) {
            most = counts[at];
            plain.otherDelimiter = likely[at];
          }
        }
        expected.clear();
        break;
      }
      const auto field = [&](std::string_view value) {
        expected.append(d).append(quoted(value, delimiter));
      };
      field("gender");
      if (scores) {
        field("oestrogen");
        field("testosteron");
      }
    } else {
      if (record.fields.size() < width) {
        expected.append(width - record.fields.size(), delimiter);
      } else if (record.fields.size() > width && plain.wideLine == 0) {
        plain.wideLine = lineAt(text, record.begin);
        plain.wideFields = record.fields.size();
        plain.width = width;
      }
      const std::string_view name =
          target < record.fields.size() ? nameIn(record.fields[target], shape.naming) : "";
      if (!name.empty()) {
        const Answer answer = answerFor(name, shape.naming);
        expected.append(d).append(quoted(answer.label, delimiter));
        if (scores) {
          expected.append(d).append(quoted(answer.female, delimiter));
          expected.append(d).append(quoted(answer.male, delimiter));
        }
      } else {
        expected.append(scores ? 3 : 1, delimiter);
      }
    }
    expected += record.ending;
  }

  std::string got;
  std::vector<char> buffer(storage);
  OutputBuffer out(buffer, appendTo, &got);
  const quorbel::batch::CsvStyle style{labels, scores};
  const Answers answers = Answers::forCsv(style, givenDelimiter);
  const quorbel::batch::CsvSettings settings{column, givenDelimiter, shape.delimiterGiven,
                                             shape.header, shape.naming};
  // Output already flushed cannot be withdrawn; a header larger than the buffer stays.
  const bool withdrawn =
      plain.problem == CsvProblem::noSuchColumn || plain.problem == CsvProblem::emptyFile;
  const auto expect = [&](const CsvOutcome& outcome, const std::string& output) {
    check(outcome.problem == plain.problem);
    if (plain.problem == CsvProblem::openQuote) check(outcome.line == plain.line);
    if (plain.problem == CsvProblem::noSuchColumn) {
      check(outcome.headerFields == plain.headerFields);
      check(outcome.shownFields == plain.shownFields);
      check(outcome.otherDelimiter == plain.otherDelimiter);
    }
    check(outcome.wideLine == plain.wideLine && outcome.wideFields == plain.wideFields &&
          outcome.width == plain.width);
    if (!withdrawn || text.size() + 64 < storage) check(output == expected);
  };
  {
    CsvAnnotator reader(style, answers, settings, out);
    feedInPieces(reader, text, piece);
    const CsvOutcome outcome = reader.finish();
    out.flush();
    expect(outcome, got);
  }
  std::string parallel;
  OutputBuffer parallelOut(buffer, appendTo, &parallel);
  const MemoryFile file(text);
  CsvAnnotator reader(style, answers, settings, parallelOut);
  check(quorbel::batch::annotateCsvInParallel(file.fd(), {fuzzThreads, 4 + piece}, reader,
                                              parallelOut) == 0);
  const CsvOutcome outcome = reader.finish();
  parallelOut.flush();
  expect(outcome, parallel);
}

// The encodings driven; the first is the default (UTF-8, or UTF-16 after its byte order mark).
constexpr std::array<const char*, 7> encodingNames = {
    "", "WINDOWS-1252", "ISO-8859-1", "UTF-16LE", "UTF-16BE", "UTF-16", "ISO-8859-15"};

const Encoding& encodingAt(std::size_t index) {
  static const std::array<Encoding, encodingNames.size()> encodings = [] {
    std::array<Encoding, encodingNames.size()> all;
    for (std::size_t at = 1; at < all.size(); ++at)
      all[at] = *quorbel::batch::namedEncoding(encodingNames[at]);
    return all;
  }();
  return encodings[index];
}

// The line of the first byte that begins no well-formed UTF-8 sequence (0: none).
std::uint64_t firstIllFormedLine(std::string_view text) {
  std::uint64_t line = 1;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    bool wellFormed = length != 0 && at + length <= text.size();
    for (std::size_t next = 1; wellFormed && next < length; ++next) {
      const auto byte = static_cast<unsigned char>(text[at + next]);
      wellFormed = byte >= (next == 1 ? low : 0x80) && byte <= (next == 1 ? high : 0xBF);
    }
    if (!wellFormed) return line;
    line += lead == '\n' ? 1 : 0;
    at += length;
  }
  return 0;
}

// What a plain reading gives: iconv over the whole input at once.
struct Plain {
  std::string text;  // what the readers get: up to the last line feed before a fault
  DecodeFault::Kind fault = DecodeFault::Kind::none;
  std::uint64_t line = 0;
};

Plain plainReading(std::string_view input, const Decoding& decoding, const char* name) {
  Plain plain;
  if (decoding.kind == Decoding::Kind::utf8) {
    plain.text = input;
    plain.line = firstIllFormedLine(input);
    return plain;
  }
  // The decodings of these encodings are shown by the names iconv knows (UTF-16's by its mark).
  const std::string iconvName = decoding.kind == Decoding::Kind::table ? name : decoding.shown;
  iconv_t converter = ::iconv_open("UTF-8", iconvName.c_str());
  check(converter != reinterpret_cast<iconv_t>(-1));  // NOLINT(performance-no-int-to-ptr)
  std::string out(4 * input.size() + 16, '\0');
  char* from = const_cast<char*>(input.data());
  std::size_t left = input.size();
  char* to = out.data();
  std::size_t room = out.size();
  if (::iconv(converter, &from, &left, &to, &room) == static_cast<std::size_t>(-1))
    plain.fault = errno == EILSEQ ? DecodeFault::Kind::invalid : DecodeFault::Kind::incomplete;
  ::iconv_close(converter);
  out.resize(out.size() - room);
  if (plain.fault != DecodeFault::Kind::none) {
    plain.line = 1 + static_cast<std::uint64_t>(std::count(out.begin(), out.end(), '\n'));
    out.resize(out.rfind('\n') + 1);  // npos + 1: nothing
  }
  plain.text = out;
  return plain;
}

bool appendText(void* context, std::string_view text) {
  static_cast<std::string*>(context)->append(text);
  return true;
}

// The decoding layer, streamed in pieces and on threads, gives the plain reading; returns it.
std::optional<std::string> checkDecoding(std::string_view input, std::size_t piece,
                                         std::size_t index, bool lines) {
  const Encoding& encoding = encodingAt(index);
  const Decoding decoding = encoding.forFile(input.substr(0, encoding.markBytes()));
  const Plain plain = plainReading(input, decoding, encodingNames[index]);

  std::string streamed;
  InputDecoder decoder(encoding, {lines, Naming::plain}, appendText, &streamed);
  feedInPieces(decoder, input, piece);
  const bool finished = decoder.finish();
  check(finished == (plain.fault == DecodeFault::Kind::none));
  check(decoder.fault().kind == plain.fault);
  check(streamed == plain.text);
  if (decoding.kind == Decoding::Kind::utf8) {
    check(decoder.illFormedLine() == plain.line);
  } else if (plain.fault != DecodeFault::Kind::none) {
    check(decoder.fault().line == plain.line);
  }

  if (quorbel::batch::pumpable(decoding)) {
    const MemoryFile file(input);
    quorbel::batch::DecodingPump pump(file.fd(), decoding, encoding.table(), {lines, Naming::plain},
                                      fuzzThreads, 1 + piece);
    std::string pumped;
    std::array<char, 4096> buffer{};
    // libFuzzer's timeout alarm interrupts reads: only the end of the pipe ends this.
    for (ssize_t got = 0; (got = ::read(pump.output(), buffer.data(), buffer.size())) != 0;) {
      if (got < 0) {
        check(errno == EINTR);
        continue;
      }
      pumped.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const quorbel::batch::DecodingPump::Outcome outcome = pump.finish();
    check(outcome.readError == 0 && outcome.fault.kind == plain.fault);
    if (plain.fault != DecodeFault::Kind::none) check(outcome.fault.line == plain.line);
    check(pumped == plain.text);
  }
  if (plain.fault != DecodeFault::Kind::none) return std::nullopt;
  return plain.text;
}

// -e auto: the detection fed in pieces, and of the file on threads, is the rule read plainly (a
// mark, else the first ill-formed line), and a file detected as Windows-1252 decodes as iconv's
// WINDOWS-1252 does.
void checkDetection(std::string_view input, std::size_t piece, bool lines) {
  quorbel::batch::EncodingDetector detector;
  if (piece == 0) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size() && detector.feed(input.substr(at, piece));
       at += piece) {
  }
  const quorbel::batch::Detection detection = detector.finish();
  using Kind = quorbel::batch::Detection::Kind;
  const bool little = input.starts_with("\xFF\xFE");
  const bool big = input.starts_with("\xFE\xFF");
  const bool utf8Mark = input.starts_with("\xEF\xBB\xBF");
  check(detection.fromMark == (little || big || utf8Mark));
  const std::uint64_t illFormed = detection.fromMark ? 0 : firstIllFormedLine(input);
  const Kind expected = little      ? Kind::utf16Little
                        : big       ? Kind::utf16Big
                        : illFormed ? Kind::windows1252
                                    : Kind::utf8;
  check(detection.kind == expected && detection.notUtf8Line == illFormed);
  // On threads, over stretches of the file, the same.
  const MemoryFile file(input);
  int error = 0;
  const quorbel::batch::Detection threaded = quorbel::batch::detectFileInParallel(
      file.fd(), 0, static_cast<long long>(input.size()), fuzzThreads, error);
  check(error == 0 && threaded.kind == detection.kind && threaded.fromMark == detection.fromMark &&
        threaded.notUtf8Line == detection.notUtf8Line);
  if (detection.kind != Kind::windows1252) return;
  const Encoding encoding = quorbel::batch::detectedEncoding(detection);
  const Decoding decoding = encoding.forFile("");
  const Plain plain = plainReading(input, decoding, "WINDOWS-1252");
  std::string streamed;
  InputDecoder decoder(encoding, {lines, Naming::plain}, appendText, &streamed);
  feedInPieces(decoder, input, piece);
  check(decoder.finish() == (plain.fault == DecodeFault::Kind::none));
  check(decoder.fault().kind == plain.fault && streamed == plain.text);
}

bool feedLines(void* reader, std::string_view text) {
  return static_cast<LineAnswerer*>(reader)->feed(text);
}

// Lines decoded with only a few bytes of an unfinished line held back (so that a line's white
// space runs past what is held, and past pieces), streamed and on threads, are answered as
// their UTF-8 (the plain reading's text) is.
void checkHeldLines(std::string_view input, std::string_view utf8, std::size_t piece,
                    std::size_t index, Naming naming, std::size_t hold) {
  const Encoding& encoding = encodingAt(index);
  const Answers answers = Answers::forLines(labels, false);
  std::vector<char> buffer(std::size_t{1} << 16);
  std::string expected;
  {
    OutputBuffer out(buffer, appendTo, &expected);
    LineAnswerer reader(answers, out, naming);
    reader.feed(utf8);
    reader.finish();
    out.flush();
  }
  const quorbel::batch::ReadAs lines{true, naming, hold};
  std::string streamed;
  {
    OutputBuffer out(buffer, appendTo, &streamed);
    LineAnswerer reader(answers, out, naming);
    InputDecoder decoder(encoding, lines, feedLines, &reader);
    feedInPieces(decoder, input, piece);
    check(decoder.finish());
    reader.finish();
    out.flush();
  }
  check(streamed == expected);
  const Decoding decoding = encoding.forFile(input.substr(0, encoding.markBytes()));
  if (!quorbel::batch::pumpable(decoding)) return;
  const MemoryFile file(input);
  quorbel::batch::DecodingPump pump(file.fd(), decoding, encoding.table(), lines, fuzzThreads,
                                    1 + piece);
  std::string threaded;
  OutputBuffer out(buffer, appendTo, &threaded);
  check(quorbel::batch::answerLinesInParallel(pump.output(), {fuzzThreads, 2 + piece}, answers, out,
                                              naming) == 0);
  check(pump.finish().fault.kind == DecodeFault::Kind::none);
  out.flush();
  check(threaded == expected);
}

}  // namespace

// Byte 0 chooses the options, byte 1 the size of the pieces (below 40) and the encoding (the
// rest of its value); when byte 0's high bit is set, byte 2 chooses how names are taken and
// the CSV's shape; the rest is the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned options = data[0];
  const std::size_t piece = data[1] % 40U;
  const std::size_t encoding = data[1] / 40U;
  const bool shaped = (options & 128U) != 0 && size >= 3;
  const unsigned shapeByte = shaped ? data[2] : 0U;
  const std::size_t skipped = shaped ? 3 : 2;
  std::string_view text(reinterpret_cast<const char*>(data) + skipped, size - skipped);
  Shape shape;
  shape.naming = static_cast<Naming>(shapeByte & 3U);
  shape.header = (shapeByte & 4U) == 0;
  shape.delimiterGiven = (shapeByte & 8U) == 0;
  const bool scores = (options & 1U) != 0;
  const std::size_t storage = (options & 2U) != 0 ? 16 : std::size_t{1} << 16;
  const char delimiter = ",;\t2"[(options >> 2U) & 3U];
  std::string_view column =
      std::array<std::string_view, 4>{"n", "2", "1", ""}[(options >> 4U) & 3U];
  if (!shape.header && column != "1") column = "2";  // a number, as the program demands
  // A line held back whole is one of a few kilobytes at most (a longer one is shortened or
  // passed on, which the plain reading does not model).
  std::optional<std::string> decoded;
  if (text.size() <= 8192) {
    const bool lines = (options & 64U) != 0;
    decoded = checkDecoding(text, piece, encoding, lines);
    checkDetection(text, piece, lines);
    if (encoding != 0) {
      if (!decoded) return 0;
      if (lines) checkHeldLines(text, *decoded, piece, encoding, shape.naming, 1 + piece % 9);
      text = *decoded;  // the readers then read the UTF-8
    }
  }
  checkTail(text, piece);
  checkShapedTail(text, piece, shape.naming);
  checkLines(text, piece, scores, storage, shape.naming);
  checkCsv(text, piece, scores, storage, delimiter, column, shape);
  return 0;
}

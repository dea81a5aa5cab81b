// SPDX-License-Identifier: MIT
// Arbitrary bytes through quorbel-batch's readers, in pieces of a size the input chooses,
// against a plain reading of the whole input at once: every line and every CSV record gives
// exactly its one answer, and a CSV record's bytes come out as they went in.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "answers.hpp"
#include "csv_annotator.hpp"
#include "line_answerer.hpp"
#include "name_tail.hpp"
#include "output_buffer.hpp"
#include "parallel_csv.hpp"
#include "parallel_lines.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "thread_policy.hpp"

namespace {

using quorbel::batch::Answers;
using quorbel::batch::CsvAnnotator;
using quorbel::batch::CsvOutcome;
using quorbel::batch::CsvProblem;
using quorbel::batch::LineAnswerer;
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

Answer answerFor(std::string_view name) {
  const quorbel::Scores scores = quorbel::ScoreName(name);
  return {std::string(quorbel::LabelFor(labels, scores)), std::to_string(scores.oestrogen),
          std::to_string(scores.testosteron)};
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

void checkLines(std::string_view text, std::size_t piece, bool scores, std::size_t storage) {
  std::string expected;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      const Answer answer = answerFor(line);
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
  LineAnswerer reader(answers, out);
  feedInPieces(reader, text, piece);
  reader.finish();
  out.flush();
  check(got == expected);

  std::string parallel;
  OutputBuffer parallelOut(buffer, appendTo, &parallel);
  const MemoryFile file(text);
  check(quorbel::batch::answerLinesInParallel(file.fd(), {fuzzThreads, 1 + piece}, answers,
                                              parallelOut) == 0);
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

std::vector<Record> readRecords(std::string_view text, char delimiter) {
  std::vector<Record> records;
  std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < text.size()) {
    Record record;
    record.begin = records.empty() ? 0 : at;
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

void checkCsv(std::string_view text, std::size_t piece, bool scores, std::size_t storage,
              char delimiter, std::string_view column) {
  const std::vector<Record> records = readRecords(text, delimiter);
  const std::string d(1, delimiter);
  std::string expected;
  CsvProblem problem = CsvProblem::none;
  std::uint64_t problemLine = 0;
  std::size_t target = SIZE_MAX;
  if (records.empty()) problem = CsvProblem::emptyFile;
  for (std::size_t index = 0; index < records.size() && problem == CsvProblem::none; ++index) {
    const Record& record = records[index];
    expected.append(text.substr(record.begin, record.contentEnd - record.begin));
    if (record.open) {
      problem = CsvProblem::openQuote;
      problemLine = 1;
      for (std::size_t at = 0; at < record.begin; ++at) problemLine += text[at] == '\n' ? 1U : 0U;
      break;
    }
    if (index == 0) {
      for (std::size_t field = 0; field < record.fields.size() && target == SIZE_MAX; ++field)
        if (record.fields[field] == column) target = field;
      if (target == SIZE_MAX && !column.empty() && column.size() < 5 &&
          column.find_first_not_of("0123456789") == std::string_view::npos) {
        const std::size_t number = std::stoul(std::string(column));
        if (number >= 1 && number <= record.fields.size()) target = number - 1;
      }
      if (target == SIZE_MAX) {
        problem = CsvProblem::noSuchColumn;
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
    } else if (target < record.fields.size() && !record.fields[target].empty()) {
      const Answer answer = answerFor(record.fields[target]);
      expected.append(d).append(quoted(answer.label, delimiter));
      if (scores) {
        expected.append(d).append(quoted(answer.female, delimiter));
        expected.append(d).append(quoted(answer.male, delimiter));
      }
    } else {
      expected.append(scores ? 3 : 1, delimiter);
    }
    expected += record.ending;
  }

  std::string got;
  std::vector<char> buffer(storage);
  OutputBuffer out(buffer, appendTo, &got);
  const Answers answers = Answers::forCsv(labels, scores, delimiter);
  // Output already flushed cannot be withdrawn; a header larger than the buffer stays.
  const bool withdrawn = problem == CsvProblem::noSuchColumn || problem == CsvProblem::emptyFile;
  const auto expect = [&](const CsvOutcome& outcome, const std::string& output) {
    check(outcome.problem == problem);
    if (problem == CsvProblem::openQuote) check(outcome.line == problemLine);
    if (!withdrawn || text.size() + 64 < storage) check(output == expected);
  };
  {
    CsvAnnotator reader(answers, column, delimiter, out);
    feedInPieces(reader, text, piece);
    const CsvOutcome outcome = reader.finish();
    out.flush();
    expect(outcome, got);
  }
  std::string parallel;
  OutputBuffer parallelOut(buffer, appendTo, &parallel);
  const MemoryFile file(text);
  CsvAnnotator reader(answers, column, delimiter, parallelOut);
  check(quorbel::batch::annotateCsvInParallel(file.fd(), {fuzzThreads, 4 + piece}, answers,
                                              delimiter, reader, parallelOut) == 0);
  const CsvOutcome outcome = reader.finish();
  parallelOut.flush();
  expect(outcome, parallel);
}

}  // namespace

// Byte 0 chooses the options, byte 1 the size of the pieces; the rest is the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned options = data[0];
  const std::size_t piece = data[1] % 40U;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const bool scores = (options & 1U) != 0;
  const std::size_t storage = (options & 2U) != 0 ? 16 : std::size_t{1} << 16;
  const char delimiter = ",;\t2"[(options >> 2U) & 3U];
  const std::string_view column =
      std::array<std::string_view, 4>{"n", "2", "1", ""}[(options >> 4U) & 3U];
  checkTail(text, piece);
  checkLines(text, piece, scores, storage);
  checkCsv(text, piece, scores, storage, delimiter, column);
  return 0;
}

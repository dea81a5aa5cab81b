// SPDX-License-Identifier: MIT
// The page's way into the reader library, compiled to WebAssembly with its portable layer: a run
// streams a file's bytes through the decoding layer into the CSV reader (or the line reader)
// exactly as quorbel-batch does, hands the output to the page as the OutputBuffer flushes it,
// counts the answers for the chart as the readers write them, and words what it met as
// quorbel-batch does. An inspection reads a file's header the same way, for the page to offer
// its columns. Beside that, a small splitter of the first records, only for showing them (the
// preview), and the floor that the benchmark measures the run against.
#include <algorithm>
#include <array>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/csv_head.hpp"
#include "quorbel/reader/diagnostic.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"

#define QUORBEL_WEB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The page copies each flushed piece of output out of the module's memory; it returns 0 when
// it cannot take it.
extern "C" __attribute__((import_module("env"), import_name("quorbel_web_output"))) int
quorbelWebOutput(const char* bytes, std::size_t size);

namespace {

using quorbel::batch::Answers;
using quorbel::batch::CsvAnnotator;
using quorbel::batch::Diagnostic;
using quorbel::batch::Encoding;
using quorbel::batch::InputDecoder;
using quorbel::batch::LineAnswerer;
using quorbel::batch::OutputBuffer;

// The input buffer takes each piece that the page reads. The output buffer is large, since
// each of its flushes becomes a part of the Blob that the page offers for download, copied once
// straight out of this module's memory.
constexpr std::size_t inputSize = std::size_t{1024} * 1024;
constexpr std::size_t outputSize = std::size_t{8} * 1024 * 1024;

bool sendOutput(void* /*context*/, std::string_view bytes) {
  return quorbelWebOutput(bytes.data(), bytes.size()) != 0;
}

// The encoding the page names (its choices): UTF-8 (or UTF-16 by its byte order mark), UTF-16
// in one byte order, or a single-byte one whose table the page gives: for each byte its
// character's UTF-8 length, then four bytes of which that many count.
Encoding encodingFor(std::string_view name, const unsigned char* table) {
  if (name == "UTF-16LE" || name == "UTF-16BE")
    return Encoding::utf16(std::string(name), name == "UTF-16BE");
  if (table == nullptr) return {};
  std::array<std::string_view, 256> characters{};
  for (std::size_t byte = 0; byte < characters.size(); ++byte) {
    const unsigned char* const entry = table + 5 * byte;
    characters[byte] = {reinterpret_cast<const char*>(entry + 1),
                        std::min<std::size_t>(entry[0], 4)};
  }
  return Encoding::table(std::string(name), quorbel::batch::byteTableOf(characters));
}

template <typename Reader>
bool feedReader(void* reader, std::string_view text) {
  return static_cast<Reader*>(reader)->feed(text);
}

// The messages of a run, each "FILE:LINE: what" as quorbel-batch says it after its name, one a
// line: those that failed the file, and the notes.
struct Said {
  std::string problem;
  std::string note;
  void add(const std::vector<Diagnostic>& diagnostics) {
    for (const Diagnostic& diagnostic : diagnostics) {
      std::string& text = diagnostic.fails() ? problem : note;
      if (!text.empty()) text += '\n';
      text += quorbel::batch::formatDiagnostic(diagnostic);
    }
  }
};

struct Run {
  Run(std::string_view labelList, std::string_view columnName, char delimiter, bool csv,
      bool withHeader, quorbel::batch::Naming naming, Encoding theEncoding, std::string_view name)
      : list(labelList),
        column(columnName),
        fileName(name),
        style{quorbel::LabelsFrom(list)},
        answers(csv ? Answers::forCsv(style, delimiter) : Answers::forLines(style.labels, false)),
        outputStorage(outputSize),
        out(outputStorage, sendOutput, nullptr),
        input(inputSize),
        encoding(std::move(theEncoding)),
        header(withHeader) {
    out.countAnswersIn(counts);
    if (csv) {
      // As batch/options.cpp fills them for -c, -d, --no-header, -f and -w.
      const quorbel::batch::CsvSettings settings{.column = column,
                                                 .delimiter = delimiter,
                                                 .delimiterGiven = true,
                                                 .header = withHeader,
                                                 .naming = naming};
      annotator.emplace(style, answers, settings, out);
      decoder.emplace(encoding, quorbel::batch::ReadAs{false, naming}, feedReader<CsvAnnotator>,
                      &*annotator, false);
    } else {
      lines.emplace(answers, out, naming);
      decoder.emplace(encoding, quorbel::batch::ReadAs{true, naming}, feedReader<LineAnswerer>,
                      &*lines, false);
    }
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  Run(Run&&) = delete;
  Run& operator=(Run&&) = delete;
  ~Run() = default;

  [[nodiscard]] quorbel::batch::DiagnosedFile file() const { return {fileName, false}; }

  std::string list;  // the labels are views into it
  std::string column;
  std::string fileName;
  quorbel::batch::CsvStyle style;  // its labels are views into `list`
  Answers answers;
  quorbel::batch::AnswerCounts counts{};
  std::vector<char> outputStorage;
  OutputBuffer out;
  std::vector<char> input;
  Encoding encoding;
  bool header;
  std::optional<CsvAnnotator> annotator;
  std::optional<LineAnswerer> lines;
  std::optional<InputDecoder> decoder;  // after the reader that it feeds
  Said said;
};

// What a run ended with, for the page.
enum class RunProblem : int {
  none = 0,
  failed = 1,   // the file failed, as quorbel-batch's status 1: said.problem says why
  notText = 2,  // the same, where it stopped being text: the lines before are answered
  outputFailed = 3,
};

// The output discarded: an inspection writes nothing.
bool discard(void* /*context*/, std::string_view /*bytes*/) { return true; }

// An inspection of a file's head: without a delimiter, the guess of one (a sep= line's, else
// the most frequent in the header's line); with one, the header's fields as the reader reads
// them.
struct Inspection {
  Inspection(Encoding theEncoding, int theDelimiter)
      : encoding(std::move(theEncoding)),
        delimiter(theDelimiter),
        input(inputSize),
        outputStorage(4096),
        out(outputStorage, discard, nullptr) {
    if (delimiter < 0) {
      decoder.emplace(encoding, quorbel::batch::ReadAs{}, guessFeed, this, false);
      return;
    }
    // A column that no header field is, and no number: the reader stops after the header.
    const quorbel::batch::CsvSettings settings{.column = "\n",
                                               .delimiter = static_cast<char>(delimiter),
                                               .delimiterGiven = true,
                                               .headerFields = &fields};
    answers.emplace(Answers::forCsv(style, static_cast<char>(delimiter)));
    annotator.emplace(style, *answers, settings, out);
    decoder.emplace(encoding, quorbel::batch::ReadAs{}, headerFeed, this, false);
  }
  Inspection(const Inspection&) = delete;
  Inspection& operator=(const Inspection&) = delete;
  Inspection(Inspection&&) = delete;
  Inspection& operator=(Inspection&&) = delete;
  ~Inspection() = default;

  // The head's first bytes, then the header's line, for the guess.
  static bool guessFeed(void* context, std::string_view text) {
    auto& inspection = *static_cast<Inspection*>(context);
    if (inspection.headRead) {
      inspection.guess.feed(text);
    } else {
      inspection.head.append(text);
      inspection.readHead(false);
    }
    return !inspection.guess.done();
  }
  // Once the head tells: a sep= line's delimiter, or the header's line after the mark.
  void readHead(bool ended) {
    const quorbel::batch::CsvHead first = quorbel::batch::readCsvHead(head, ended);
    if (first.kind == quorbel::batch::CsvHead::Kind::more) return;
    headRead = true;
    if (first.kind == quorbel::batch::CsvHead::Kind::hint) {
      fromSep = true;
      guessed = first.delimiter;
      guess.feed("\n");  // nothing more to read
    } else {
      guess.feed(std::string_view(head).substr(first.mark));
    }
    head.clear();
  }

  static bool headerFeed(void* context, std::string_view text) {
    auto& inspection = *static_cast<Inspection*>(context);
    // Past the header, or stopped at its end (no field is the column): done.
    return inspection.annotator->feed(text) && inspection.annotator->holdsOutput();
  }

  bool feed(std::size_t size) { return decoder->feed({input.data(), size}); }

  void finish() {
    decoder->finish();
    if (annotator) {
      annotator->finish();
    } else if (!headRead) {
      readHead(true);
    }
    if (!fromSep) guessed = guess.delimiter();
    // The fields, one after another, for the page.
    for (const std::string& field : fields) {
      text += field;
      ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
  }

  Encoding encoding;
  int delimiter;
  std::vector<char> input;
  std::vector<char> outputStorage;
  OutputBuffer out;
  quorbel::batch::CsvStyle style;
  std::optional<Answers> answers;
  std::optional<CsvAnnotator> annotator;
  std::optional<InputDecoder> decoder;
  std::string head;
  bool headRead = false;
  quorbel::batch::DelimiterGuess guess;
  bool fromSep = false;
  char guessed = ',';
  std::vector<std::string> fields;
  std::string text;
  std::vector<std::uint32_t> ends;
};

// The fields of the first records, unquoted, for showing them: field texts one after another
// in `text`, and for each field its end in `text`, with the top bit set where it ends a
// record. Only records that end within the bytes count, unless the bytes are the whole file.
// The rules are RFC 4180's as quorbel-batch reads them: a quote opens a quoted field only at
// its start, a doubled quote inside stands for one, bytes after the closing quote are kept,
// and an LF ends a record (an unquoted CR before it is dropped).
struct Split {
  std::string text;
  std::vector<std::uint32_t> ends;
};

constexpr std::uint32_t recordEnd = std::uint32_t{1} << 31;

Split splitRecords(std::string_view bytes, char delimiter, std::size_t maxRecords, bool whole) {
  Split split;
  std::size_t records = 0;
  std::size_t keptText = 0;  // the text and ends of the records taken so far
  std::size_t keptEnds = 0;
  bool quoted = false;
  bool fieldStart = true;
  std::size_t unquotedCarriageReturn = SIZE_MAX;  // where the text holds one, last
  const auto endRecord = [&] {
    if (unquotedCarriageReturn == split.text.size()) split.text.pop_back();
    split.ends.push_back(static_cast<std::uint32_t>(split.text.size()) | recordEnd);
    keptText = split.text.size();
    keptEnds = split.ends.size();
    ++records;
    fieldStart = true;
  };
  std::size_t consumed = 0;  // bytes up to the end of the last record taken
  std::size_t at = 0;
  for (; at < bytes.size() && records < maxRecords; ++at) {
    const char byte = bytes[at];
    if (quoted) {
      if (byte != '"') {
        split.text.push_back(byte);
      } else if (at + 1 < bytes.size() && bytes[at + 1] == '"') {
        split.text.push_back('"');
        ++at;
      } else if (at + 1 == bytes.size() && !whole) {
        break;  // a doubled quote may yet follow
      } else {
        quoted = false;
      }
      continue;
    }
    if (fieldStart && byte == '"') {
      quoted = true;
      fieldStart = false;
      continue;
    }
    fieldStart = false;
    if (byte == delimiter) {
      split.ends.push_back(static_cast<std::uint32_t>(split.text.size()));
      fieldStart = true;
    } else if (byte == '\n') {
      endRecord();
      consumed = at + 1;
    } else {
      split.text.push_back(byte);
      if (byte == '\r') unquotedCarriageReturn = split.text.size();
    }
  }
  if (whole && at == bytes.size() && consumed < bytes.size()) endRecord();  // no line end
  split.text.resize(keptText);
  split.ends.resize(keptEnds);
  return split;
}

}  // namespace

QUORBEL_WEB_EXPORT(quorbel_web_alloc) void* quorbelWebAlloc(std::size_t size) {
  return std::malloc(size);
}

QUORBEL_WEB_EXPORT(quorbel_web_free) void quorbelWebFree(void* bytes) { std::free(bytes); }

// File names are quoted in messages as quorbel-batch quotes them in a UTF-8 locale.
QUORBEL_WEB_EXPORT(quorbel_web_start) void quorbelWebStart() {
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The options of a run, as bits: quorbel-batch's -f, -w and --no-header.
constexpr int foldOption = 1;
constexpr int firstWordOption = 2;
constexpr int noHeaderOption = 4;

// Starts a run: the labels as quorbel-batch -g takes them, the column as -c takes it (none: a
// list of names, one a line), the delimiter, the options' bits, the encoding (see encodingFor;
// `table` may be null) and the file's name for the messages. Null when memory ran out.
QUORBEL_WEB_EXPORT(quorbel_web_begin)
Run* quorbelWebBegin(const char* labels, std::size_t labelsSize, const char* column,
                     std::size_t columnSize, int delimiter, int csv, int options,
                     const char* encoding, std::size_t encodingSize, const unsigned char* table,
                     const char* name, std::size_t nameSize) {
  const quorbel::batch::Naming naming =
      quorbel::batch::namingFor((options & foldOption) != 0, (options & firstWordOption) != 0);
  return new (std::nothrow)
      Run({labels, labelsSize}, {column, columnSize}, static_cast<char>(delimiter), csv != 0,
          (options & noHeaderOption) == 0, naming, encodingFor({encoding, encodingSize}, table),
          {name, nameSize});
}

// Where the next piece of input goes, and how large it may be.
QUORBEL_WEB_EXPORT(quorbel_web_input) char* quorbelWebInput(Run* run) { return run->input.data(); }
QUORBEL_WEB_EXPORT(quorbel_web_input_size) std::size_t quorbelWebInputSize() { return inputSize; }

// The next `size` bytes of input, at quorbel_web_input. 0 once the rest is of no use (the
// column is missing, the file stopped being text, or the output failed).
QUORBEL_WEB_EXPORT(quorbel_web_feed) int quorbelWebFeed(Run* run, std::size_t size) {
  const bool more = run->decoder->feed({run->input.data(), size});
  return more && !run->out.failed() ? 1 : 0;
}

// The input has ended, or no more is wanted: writes what is left, and says how the run went
// (RunProblem), with quorbel-batch's messages (quorbel_web_problem, quorbel_web_note).
QUORBEL_WEB_EXPORT(quorbel_web_finish) int quorbelWebFinish(Run* run) {
  const bool decoded = run->decoder->finish();
  const quorbel::batch::DecodeFault& fault = run->decoder->fault();
  run->said.add(
      quorbel::batch::decodingDiagnostics(run->file(), run->decoder->decoding(), fault, 0));
  // As quorbel-batch: a file that stopped being text leaves the reader unfinished.
  if (decoded && fault.kind == quorbel::batch::DecodeFault::Kind::none && !run->out.failed()) {
    if (run->annotator) {
      run->said.add(quorbel::batch::csvDiagnostics(run->file(), run->annotator->finish(),
                                                   run->column, run->header));
    } else {
      run->lines->finish();
    }
  }
  if (!run->out.flush()) return static_cast<int>(RunProblem::outputFailed);
  if (fault.kind != quorbel::batch::DecodeFault::Kind::none)
    return static_cast<int>(RunProblem::notText);
  return static_cast<int>(run->said.problem.empty() ? RunProblem::none : RunProblem::failed);
}

QUORBEL_WEB_EXPORT(quorbel_web_problem) const char* quorbelWebProblem(const Run* run) {
  return run->said.problem.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_problem_size) std::size_t quorbelWebProblemSize(const Run* run) {
  return run->said.problem.size();
}
QUORBEL_WEB_EXPORT(quorbel_web_note) const char* quorbelWebNote(const Run* run) {
  return run->said.note.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_note_size) std::size_t quorbelWebNoteSize(const Run* run) {
  return run->said.note.size();
}

// How many names got the label at this position (0 male, 1 female, 2 neither), as the readers
// counted the answers they wrote, and the label.
QUORBEL_WEB_EXPORT(quorbel_web_count) double quorbelWebCount(const Run* run, int position) {
  return static_cast<double>(
      quorbel::batch::labelCounts(run->counts)[static_cast<std::size_t>(position) % 3]);
}
QUORBEL_WEB_EXPORT(quorbel_web_label) const char* quorbelWebLabel(const Run* run, int position) {
  return run->style.labels[static_cast<std::size_t>(position) % run->style.labels.size()].data();
}
QUORBEL_WEB_EXPORT(quorbel_web_label_size)
std::size_t quorbelWebLabelSize(const Run* run, int position) {
  return run->style.labels[static_cast<std::size_t>(position) % run->style.labels.size()].size();
}

QUORBEL_WEB_EXPORT(quorbel_web_end) void quorbelWebEnd(Run* run) { delete run; }

// Starts the inspection of a file's head in this encoding: with a delimiter below 0, its guess;
// else the header's fields with that delimiter. Null when memory ran out.
QUORBEL_WEB_EXPORT(quorbel_web_inspect_begin)
Inspection* quorbelWebInspectBegin(const char* encoding, std::size_t encodingSize,
                                   const unsigned char* table, int delimiter) {
  return new (std::nothrow) Inspection(encodingFor({encoding, encodingSize}, table), delimiter);
}
QUORBEL_WEB_EXPORT(quorbel_web_inspect_input) char* quorbelWebInspectInput(Inspection* inspection) {
  return inspection->input.data();
}
// The next bytes of the file, at quorbel_web_inspect_input; 0 once the head is read.
QUORBEL_WEB_EXPORT(quorbel_web_inspect_feed)
int quorbelWebInspectFeed(Inspection* inspection, std::size_t size) {
  return inspection->feed(size) ? 1 : 0;
}
QUORBEL_WEB_EXPORT(quorbel_web_inspect_finish)
void quorbelWebInspectFinish(Inspection* inspection) { inspection->finish(); }
// The guess: the delimiter's byte, and whether a sep= line gave it.
QUORBEL_WEB_EXPORT(quorbel_web_inspect_delimiter)
int quorbelWebInspectDelimiter(const Inspection* inspection) {
  return static_cast<unsigned char>(inspection->guessed);
}
QUORBEL_WEB_EXPORT(quorbel_web_inspect_from_sep)
int quorbelWebInspectFromSep(const Inspection* inspection) { return inspection->fromSep ? 1 : 0; }
// The header's fields: their bytes one after another, and each one's end.
QUORBEL_WEB_EXPORT(quorbel_web_inspect_fields)
std::size_t quorbelWebInspectFields(const Inspection* inspection) {
  return inspection->ends.size();
}
QUORBEL_WEB_EXPORT(quorbel_web_inspect_text)
const char* quorbelWebInspectText(const Inspection* inspection) { return inspection->text.data(); }
QUORBEL_WEB_EXPORT(quorbel_web_inspect_ends)
const std::uint32_t* quorbelWebInspectEnds(const Inspection* inspection) {
  return inspection->ends.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_inspect_end) void quorbelWebInspectEnd(Inspection* inspection) {
  delete inspection;
}

// Where the output's header begins: past a byte order mark and a sep= line (the reader's
// head), for the preview.
QUORBEL_WEB_EXPORT(quorbel_web_header_start)
std::size_t quorbelWebHeaderStart(const char* bytes, std::size_t size) {
  const quorbel::batch::CsvHead head = quorbel::batch::readCsvHead({bytes, size}, true);
  return head.mark + head.hintSize;
}

// Splits the first records of these bytes for showing them (see splitRecords); null when
// memory ran out.
QUORBEL_WEB_EXPORT(quorbel_web_split)
Split* quorbelWebSplit(const char* bytes, std::size_t size, int delimiter, std::size_t maxRecords,
                       int whole) {
  auto* split = new (std::nothrow) Split;
  if (split != nullptr) {
    *split = splitRecords({bytes, size}, static_cast<char>(delimiter), maxRecords, whole != 0);
  }
  return split;
}
QUORBEL_WEB_EXPORT(quorbel_web_split_text) const char* quorbelWebSplitText(const Split* split) {
  return split->text.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_split_ends)
const std::uint32_t* quorbelWebSplitEnds(const Split* split) { return split->ends.data(); }
QUORBEL_WEB_EXPORT(quorbel_web_split_fields)
std::size_t quorbelWebSplitFields(const Split* split) { return split->ends.size(); }
QUORBEL_WEB_EXPORT(quorbel_web_split_release) void quorbelWebSplitRelease(Split* split) {
  delete split;
}

// The floor of the benchmark: finds every line end of a piece, as any reading of the file into
// lines must, with the same search the readers use. Returns how many there are.
QUORBEL_WEB_EXPORT(quorbel_web_count_lines)
std::size_t quorbelWebCountLines(const char* bytes, std::size_t size) {
  std::size_t lines = 0;
  for (std::string_view rest(bytes, size);;) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return lines;
    ++lines;
    rest.remove_prefix(end + 1);
  }
}

// SPDX-License-Identifier: MIT
// The page's way into quorbel-batch's readers, compiled to WebAssembly: a run streams a CSV file
// (or a list of names, one a line) through CsvAnnotator (or LineAnswerer) exactly as
// quorbel-batch -c COLUMN does, and hands the output to the page as the OutputBuffer flushes it.
// Beside that, a small splitter of the first records, only for showing them (the header's
// columns, the preview), and the floor that the benchmark measures the run against.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/fold.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/csv_head.hpp"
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
using quorbel::batch::CsvOutcome;
using quorbel::batch::CsvProblem;
using quorbel::batch::LineAnswerer;
using quorbel::batch::OutputBuffer;

// The input buffer takes each piece that the page reads. The output buffer is large, since
// each of its flushes becomes a part of the Blob that the page offers for download, copied once
// straight out of this module's memory.
constexpr std::size_t inputSize = std::size_t{1024} * 1024;
constexpr std::size_t outputSize = std::size_t{8} * 1024 * 1024;

// How many names got each pair of scores (by Answers::index), and so each label: the names
// counted in scoreCache, below, are added here when their entry is replaced and when the
// counts are read. The reader scores each name once, through the library's ScoreName, which
// the link (--wrap) routes through countedScoreName: the counts come from the very answers
// written, with no second reading of the file.
std::array<std::uint64_t, quorbel::batch::scorePairs> pairCounts{};

bool sendOutput(void* /*context*/, std::string_view bytes) {
  return quorbelWebOutput(bytes.data(), bytes.size()) != 0;
}

struct Run {
  Run(std::string_view labelList, std::string_view columnName, char delimiter, bool csv,
      bool header, quorbel::batch::Naming naming)
      : list(labelList),
        column(columnName),
        style{quorbel::LabelsFrom(list)},
        answers(csv ? Answers::forCsv(style, delimiter) : Answers::forLines(style.labels, false)),
        outputStorage(outputSize),
        out(outputStorage, sendOutput, nullptr),
        input(inputSize) {
    if (csv) {
      // As batch/options.cpp fills them for -c, -d, --no-header, -f and -w.
      const quorbel::batch::CsvSettings settings{.column = column,
                                                 .delimiter = delimiter,
                                                 .delimiterGiven = true,
                                                 .header = header,
                                                 .naming = naming};
      annotator.emplace(style, answers, settings, out);
    } else {
      lines.emplace(answers, out, naming);
    }
  }

  std::string list;  // the labels are views into it
  std::string column;
  quorbel::batch::CsvStyle style;  // its labels are views into `list`
  Answers answers;
  std::vector<char> outputStorage;
  OutputBuffer out;
  std::vector<char> input;
  std::optional<CsvAnnotator> annotator;
  std::optional<LineAnswerer> lines;
  CsvOutcome outcome;
};

// What a run ended with, for the page: quorbel-batch's problems, and a failed output.
enum class RunProblem : int {
  none = 0,
  emptyFile = 1,
  noSuchColumn = 2,
  openQuote = 3,
  outputFailed = 4,
};

RunProblem problemOf(CsvProblem problem) {
  switch (problem) {
    case CsvProblem::none:
      return RunProblem::none;
    case CsvProblem::emptyFile:
      return RunProblem::emptyFile;
    case CsvProblem::noSuchColumn:
      return RunProblem::noSuchColumn;
    case CsvProblem::openQuote:
      return RunProblem::openQuote;
  }
  return RunProblem::none;
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Where the header begins: past a byte order mark and a `sep=X` line, whose X is returned.
struct Head {
  std::size_t headerStart = 0;
  int separator = -1;  // the byte of a sep= line, or -1
};

Head headOf(std::string_view bytes) {
  Head head;
  if (bytes.starts_with(byteOrderMark)) head.headerStart = byteOrderMark.size();
  const std::string_view rest = bytes.substr(head.headerStart);
  constexpr std::string_view sep = "sep=";
  if (rest.size() > sep.size() && rest.starts_with(sep)) {
    const std::string_view after = rest.substr(sep.size() + 1);
    const std::size_t ending = after.starts_with("\r\n") ? 2 : after.starts_with('\n') ? 1 : 0;
    if (ending != 0) {
      head.separator = static_cast<unsigned char>(rest[sep.size()]);
      head.headerStart += sep.size() + 1 + ending;
    }
  }
  return head;
}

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

// The reader scores through the library; the link routes its calls here (see pairCounts).
// QUORBEL_SCORE_NAME_SYMBOL, ScoreName's symbol, comes from web/CMakeLists.txt, which wraps it.
quorbel::Scores libraryScoreName(std::string_view name) noexcept
    __asm__("__real_" QUORBEL_SCORE_NAME_SYMBOL);
quorbel::Scores countedScoreName(std::string_view name) noexcept
    __asm__("__wrap_" QUORBEL_SCORE_NAME_SYMBOL);
// With -f the readers score through ScoreFoldedName instead, wrapped the same way.
// QUORBEL_SCORE_FOLDED_NAME_SYMBOL is its symbol.
quorbel::Scores libraryScoreFoldedName(std::string_view name) noexcept
    __asm__("__real_" QUORBEL_SCORE_FOLDED_NAME_SYMBOL);
quorbel::Scores countedScoreFoldedName(std::string_view name) noexcept
    __asm__("__wrap_" QUORBEL_SCORE_FOLDED_NAME_SYMBOL);

namespace {

// The scores of the names seen last, by what decides them: a name scores as its last
// decisiveBytes bytes do, so a name of up to seven bytes is its own key and a longer one is
// keyed by those last bytes, each with its byte count. Names repeat a lot in a contact list,
// and a hit costs a fraction of a scoring in WebAssembly.
static_assert(quorbel::decisiveBytes < 8,
              "a key holds the bytes that decide, their count and a mark");
constexpr int cacheBits = 13;
// Every key has its top bit set, so that the cache starts empty as zeros (and takes no room in
// the module).
constexpr std::uint64_t keyMark = std::uint64_t{1} << 63;
struct CachedScores {
  std::uint64_t key = 0;
  quorbel::Scores scores{};
  // The names that got these scores since the entry was last added to pairCounts. Counting
  // here, at an address known before the scores are, is what keeps counting cheap.
  std::uint32_t names = 0;
};
std::array<CachedScores, std::size_t{1} << cacheBits> scoreCache{};

void addCount(CachedScores& cached) {
  pairCounts[Answers::index(cached.scores)] += cached.names;
  cached.names = 0;
}

void addCounts() {
  for (CachedScores& cached : scoreCache) addCount(cached);
}

template <typename Word>
Word load(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);  // WebAssembly is little-endian
  return word;
}

std::uint64_t cacheKey(std::string_view name) {
  const char* const begin = name.data();
  const std::size_t size = name.size();
  if (size >= 8) {
    // The last eight bytes in one load, of which the top ones are the decisive ones.
    return load<std::uint64_t>(begin + size - 8) >> (8 * (8 - quorbel::decisiveBytes)) |
           std::uint64_t{quorbel::decisiveBytes} << 56 | keyMark;
  }
  std::uint64_t key = std::uint64_t{size} << 56 | keyMark;
  if (size >= 4) {
    // Two loads that overlap where the name is shorter than eight bytes.
    return key | load<std::uint32_t>(begin) |
           std::uint64_t{load<std::uint32_t>(begin + size - 4)} << (8 * (size - 4));
  }
  for (std::size_t index = 0; index < size; ++index) {
    key |= std::uint64_t{static_cast<unsigned char>(begin[index])} << (8 * index);
  }
  return key;
}

}  // namespace

// Kept even if nothing called it, so that a wrong symbol name fails the link.
__attribute__((used)) quorbel::Scores countedScoreName(std::string_view name) noexcept {
  const std::uint64_t key = cacheKey(name);
  // Fibonacci hashing: the product's top bits depend on all of the key's.
  CachedScores& cached = scoreCache[(key * 0x9E3779B97F4A7C15U) >> (64 - cacheBits)];
  if (cached.key != key) {
    addCount(cached);
    cached = {key, libraryScoreName(name)};
  }
  ++cached.names;  // fewer than 2^32 a feed: each feed's names are added up after it
  return cached.scores;
}

// Folded names are counted one by one: more than the last seven bytes may decide them, so the
// cache above, keyed by those, does not hold them.
__attribute__((used)) quorbel::Scores countedScoreFoldedName(std::string_view name) noexcept {
  const quorbel::Scores scores = libraryScoreFoldedName(name);
  ++pairCounts[Answers::index(scores)];
  return scores;
}

QUORBEL_WEB_EXPORT(quorbel_web_alloc) void* quorbelWebAlloc(std::size_t size) {
  return std::malloc(size);
}

QUORBEL_WEB_EXPORT(quorbel_web_free) void quorbelWebFree(void* bytes) { std::free(bytes); }

// The options of a run, as bits: quorbel-batch's -f, -w and --no-header.
constexpr int foldOption = 1;
constexpr int firstWordOption = 2;
constexpr int noHeaderOption = 4;

// Starts a run: the labels as quorbel-batch -g takes them, the column as -c takes it (none: a
// list of names, one a line), the delimiter and the options' bits. Null when memory ran out.
QUORBEL_WEB_EXPORT(quorbel_web_begin)
Run* quorbelWebBegin(const char* labels, std::size_t labelsSize, const char* column,
                     std::size_t columnSize, int delimiter, int csv, int options) {
  for (CachedScores& cached : scoreCache) cached.names = 0;
  pairCounts = {};
  const quorbel::batch::Naming naming =
      quorbel::batch::namingFor((options & foldOption) != 0, (options & firstWordOption) != 0);
  return new (std::nothrow)
      Run({labels, labelsSize}, {column, columnSize}, static_cast<char>(delimiter), csv != 0,
          (options & noHeaderOption) == 0, naming);
}

// Where the next piece of input goes, and how large it may be.
QUORBEL_WEB_EXPORT(quorbel_web_input) char* quorbelWebInput(Run* run) { return run->input.data(); }
QUORBEL_WEB_EXPORT(quorbel_web_input_size) std::size_t quorbelWebInputSize() { return inputSize; }

// The next `size` bytes of input, at quorbel_web_input. 0 once the rest is of no use (the
// column is missing, or the output failed).
QUORBEL_WEB_EXPORT(quorbel_web_feed) int quorbelWebFeed(Run* run, std::size_t size) {
  const std::string_view bytes(run->input.data(), size);
  const bool more = run->annotator ? run->annotator->feed(bytes) : run->lines->feed(bytes);
  addCounts();
  return more && !run->out.failed() ? 1 : 0;
}

// The input has ended: writes what is left and says how the run went (RunProblem).
QUORBEL_WEB_EXPORT(quorbel_web_finish) int quorbelWebFinish(Run* run) {
  RunProblem problem = RunProblem::none;
  if (!run->out.failed()) {
    if (run->annotator) {
      run->outcome = run->annotator->finish();
      problem = problemOf(run->outcome.problem);
    } else {
      run->lines->finish();
    }
    addCounts();
  }
  if (!run->out.flush()) problem = RunProblem::outputFailed;
  return static_cast<int>(problem);
}

// The input stopped being text: as quorbel-batch, the reader is not finished (what it holds of
// an unfinished record is dropped), and the output so far is written.
QUORBEL_WEB_EXPORT(quorbel_web_stop) int quorbelWebStop(Run* run) {
  return static_cast<int>(run->out.flush() ? RunProblem::none : RunProblem::outputFailed);
}

// The first record wider than the header (or the first record): its line (0: none), its fields
// and the header's, for quorbel-batch's note.
QUORBEL_WEB_EXPORT(quorbel_web_wide_line) double quorbelWebWideLine(const Run* run) {
  return static_cast<double>(run->outcome.wideLine);
}
QUORBEL_WEB_EXPORT(quorbel_web_wide_fields) double quorbelWebWideFields(const Run* run) {
  return static_cast<double>(run->outcome.wideFields);
}
QUORBEL_WEB_EXPORT(quorbel_web_width) double quorbelWebWidth(const Run* run) {
  return static_cast<double>(run->outcome.width);
}

// For the messages: the line where an open quoted field began, and the header's field count.
QUORBEL_WEB_EXPORT(quorbel_web_problem_line) double quorbelWebProblemLine(const Run* run) {
  return static_cast<double>(run->outcome.line);
}
QUORBEL_WEB_EXPORT(quorbel_web_header_fields) double quorbelWebHeaderFields(const Run* run) {
  return static_cast<double>(run->outcome.headerFields);
}

// How many names got the label at this position (0 male, 1 female, 2 neither), and the label.
QUORBEL_WEB_EXPORT(quorbel_web_count) double quorbelWebCount(int position) {
  std::uint64_t count = 0;
  for (std::size_t female = 0; female <= quorbel::batch::scoreLimit; ++female) {
    for (std::size_t male = 0; male <= quorbel::batch::scoreLimit; ++male) {
      const quorbel::Scores scores{static_cast<std::uint8_t>(female),
                                   static_cast<std::uint8_t>(male)};
      if (quorbel::LabelPosition(scores) == position) count += pairCounts[Answers::index(scores)];
    }
  }
  return static_cast<double>(count);
}
QUORBEL_WEB_EXPORT(quorbel_web_label) const char* quorbelWebLabel(const Run* run, int position) {
  return run->style.labels[static_cast<std::size_t>(position) % run->style.labels.size()].data();
}
QUORBEL_WEB_EXPORT(quorbel_web_label_size)
std::size_t quorbelWebLabelSize(const Run* run, int position) {
  return run->style.labels[static_cast<std::size_t>(position) % run->style.labels.size()].size();
}

QUORBEL_WEB_EXPORT(quorbel_web_end) void quorbelWebEnd(Run* run) { delete run; }

// Where a file's header begins: past a byte order mark and a sep= line.
QUORBEL_WEB_EXPORT(quorbel_web_header_start)
std::size_t quorbelWebHeaderStart(const char* bytes, std::size_t size) {
  return headOf({bytes, size}).headerStart;
}

// The delimiter byte that a file's sep= line gives, or -1.
QUORBEL_WEB_EXPORT(quorbel_web_sep_delimiter)
int quorbelWebSepDelimiter(const char* bytes, std::size_t size) {
  return headOf({bytes, size}).separator;
}

// The delimiter that a header seems to use (see guessDelimiter).
QUORBEL_WEB_EXPORT(quorbel_web_guess_delimiter)
int quorbelWebGuessDelimiter(const char* header, std::size_t size) {
  return static_cast<unsigned char>(quorbel::batch::guessDelimiter({header, size}));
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

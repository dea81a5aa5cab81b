// SPDX-License-Identifier: MIT
// The page's way into the reader library, compiled to WebAssembly with its portable layer: a run
// streams a file's bytes through the decoding layer into the CSV reader (or the line reader)
// exactly as quorbel-batch does, hands the output to the page as the OutputBuffer flushes it,
// counts the answers for the chart as the readers write them, and words what it met as
// quorbel-batch does. An inspection reads a file's header the same way, for the page to offer
// its columns, and reads the first records of its output for showing them (the preview).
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
#include "quorbel/reader/column_choice.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/csv_head.hpp"
#include "quorbel/reader/diagnostic.hpp"
#include "quorbel/reader/encoding_detection.hpp"
#include "quorbel/reader/file_format.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/workbook.hpp"
#include "quorbel/reader/workbook_ods.hpp"
#include "quorbel/reader/workbook_ole.hpp"
#include "quorbel/reader/workbook_xlsx.hpp"

#define QUORBEL_WEB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The page copies each flushed piece of output out of the module's memory; it returns 0 when
// it cannot take it.
extern "C" __attribute__((import_module("env"), import_name("quorbel_web_output"))) int
quorbelWebOutput(const char* bytes, std::size_t size);

namespace {

using quorbel::batch::Answers;
using quorbel::batch::CsvAnnotator;
using quorbel::batch::Detection;
using quorbel::batch::Diagnostic;
using quorbel::batch::Encoding;
using quorbel::batch::FileFormat;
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

// The encoding the page names (its choices): "auto", detected (none here); UTF-8 (or UTF-16 by
// its byte order mark); UTF-16 in one byte order; Windows-1252, as the reader has it; or
// another single-byte one whose table the page gives: for each byte its character's UTF-8
// length, then four bytes of which that many count.
std::optional<Encoding> encodingFor(std::string_view name, const unsigned char* table) {
  if (name == "auto") return std::nullopt;
  if (name == "UTF-16LE" || name == "UTF-16BE")
    return Encoding::utf16(std::string(name), name == "UTF-16BE");
  if (name == "WINDOWS-1252")
    return Encoding::table(std::string(name), quorbel::batch::windows1252Table());
  if (table == nullptr) return Encoding{};
  std::array<std::string_view, 256> characters{};
  for (std::size_t byte = 0; byte < characters.size(); ++byte) {
    const unsigned char* const entry = table + 5 * byte;
    characters[byte] = {reinterpret_cast<const char*>(entry + 1),
                        std::min<std::size_t>(entry[0], 4)};
  }
  return Encoding::table(std::string(name), quorbel::batch::byteTableOf(characters));
}

// What comes between the page's pieces of a file and a reader. The first bytes are held until
// they tell whether the file is text at all (fileFormatOf: a workbook or an archive is refused
// unread, as quorbel-batch refuses it). Then they are decoded in the encoding named or, without
// one, in the encoding detected as quorbel-batch -e auto detects it: a byte order mark decides
// at once; otherwise the file is read as UTF-8 while the detector checks every piece before the
// reader gets it. When a piece shows that the file is not UTF-8 (or its end leaves a character
// open), everything read so far is dropped: the owner starts its reader afresh, and the page
// reads the file once more from its start (Step::again), now as Windows-1252. So no answer
// from a guess that is dropped is ever kept, and the page shows nothing of a reading before
// decided() (a mid-run preview).
class Intake {
 public:
  enum class Step : int { stop = 0, more = 1, again = 2 };
  // Builds the owner's reader afresh: nothing of it is kept.
  using Restart = void (*)(void* owner);

  // `detectToEnd`: go on detecting after the reader wants no more, as quorbel-batch decides
  // on the whole file (a run); an inspection of the head needs no more than it reads.
  Intake(std::optional<Encoding> named, quorbel::batch::ReadAs reader,
         quorbel::batch::TextSink sink, void* owner, Restart restart, bool detectToEnd)
      : named_(std::move(named)),
        reader_(reader),
        sink_(sink),
        owner_(owner),
        restart_(restart),
        detectToEnd_(detectToEnd) {}

  Step feed(std::string_view bytes) {
    if (format_ == FileFormat::undecided) {
      held_.append(bytes);
      if (!decideFormat(false)) return Step::more;
      if (format_ != FileFormat::text) return Step::stop;
      const std::string first = std::move(held_);
      held_.clear();
      return pass(first);
    }
    if (format_ != FileFormat::text) return Step::stop;
    return pass(bytes);
  }

  // The file has ended: `again` when it must be read once more.
  Step endInput() {
    if (format_ == FileFormat::undecided) {
      decideFormat(true);
      if (format_ == FileFormat::text) {
        const std::string first = std::move(held_);
        held_.clear();
        if (pass(first) == Step::again) return Step::again;
      }
    }
    if (format_ != FileFormat::text) return Step::stop;
    if (!decoder_) start();
    if (detecting() && !decided_) {
      decided_ = true;
      detection_ = detector_.finish();
      if (dropped()) return again();
    }
    return Step::stop;
  }

  [[nodiscard]] bool refused() const noexcept {
    return format_ != FileFormat::text && format_ != FileFormat::undecided;
  }
  [[nodiscard]] FileFormat format() const noexcept { return format_; }
  // Whether what is read now is read in the encoding that the file is read in.
  [[nodiscard]] bool decided() const noexcept { return !detecting() || decided_; }
  [[nodiscard]] bool detecting() const noexcept { return !named_.has_value(); }
  [[nodiscard]] const Detection& detection() const noexcept { return detection_; }
  [[nodiscard]] bool started() const noexcept { return decoder_.has_value(); }
  quorbel::batch::InputDecoder& decoder() { return *decoder_; }

 private:
  // Whether the held bytes tell what the file is, and with the detection, its byte order mark.
  bool decideFormat(bool ended) {
    const FileFormat format = quorbel::batch::fileFormatOf(held_, ended);
    if (format == FileFormat::undecided) return false;
    if (format == FileFormat::text && detecting() && !ended && held_.size() < 3) return false;
    format_ = format;
    return true;
  }

  Step pass(std::string_view bytes) {
    if (detecting() && !decided_ && !detector_.feed(bytes)) {
      decided_ = true;
      detection_ = detector_.finish();
    }
    if (!decoder_) {
      start();
    } else if (dropped()) {
      return again();
    }
    if (wanted_) wanted_ = decoder_->feed(bytes);
    if (wanted_ || (detectToEnd_ && detecting() && !decided_)) return Step::more;
    return Step::stop;
  }

  // Read as UTF-8 before the end decided, and decided otherwise.
  [[nodiscard]] bool dropped() const noexcept {
    return provisional_ && decided_ && detection_.kind != Detection::Kind::utf8;
  }

  Step again() {
    decoder_.reset();
    restart_(owner_);
    wanted_ = true;
    start();
    return Step::again;
  }

  void start() {
    provisional_ = detecting() && !decided_;
    // Until the end tells, UTF-8 as if known well-formed, as the end would prove it.
    encoding_ =
        named_ ? *named_ : quorbel::batch::detectedEncoding(decided_ ? detection_ : Detection{});
    decoder_.emplace(encoding_, reader_, sink_, owner_, true);
  }

  std::optional<Encoding> named_;
  quorbel::batch::ReadAs reader_;
  quorbel::batch::TextSink sink_;
  void* owner_;
  Restart restart_;
  bool detectToEnd_;
  FileFormat format_ = FileFormat::undecided;
  std::string held_;
  quorbel::batch::EncodingDetector detector_;
  bool decided_ = false;
  Detection detection_;
  bool provisional_ = false;
  bool wanted_ = true;
  Encoding encoding_;
  std::optional<quorbel::batch::InputDecoder> decoder_;  // reads encoding_
};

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
      bool withHeader, bool byteOrderMark, bool scores, quorbel::batch::Naming naming,
      std::optional<Encoding> encoding, std::string_view name)
      : list(labelList),
        column(columnName),
        fileName(name),
        // The scores are a CSV file's option only: pasted names are answered with labels alone.
        style{quorbel::LabelsFrom(list), csv && scores},
        answers(csv ? Answers::forCsv(style, delimiter) : Answers::forLines(style.labels, false)),
        outputStorage(outputSize),
        input(inputSize),
        // As batch/options.cpp fills them for -c, -d, --no-header, --bom, -f and -w (and -s
        // in the style).
        settings{.column = column,
                 .delimiter = delimiter,
                 .delimiterGiven = true,
                 .header = withHeader,
                 .naming = naming,
                 .byteOrderMark = byteOrderMark},
        header(withHeader),
        isCsv(csv),
        intake(std::move(encoding), quorbel::batch::ReadAs{!csv, naming}, feedRun, this, restartRun,
               true) {
    startReader();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  Run(Run&&) = delete;
  Run& operator=(Run&&) = delete;
  ~Run() = default;

  // The reader, its output and its counts, afresh (again when the encoding detected drops a
  // reading).
  void startReader() {
    annotator.reset();
    lines.reset();
    counts = {};
    out.emplace(outputStorage, sendOutput, nullptr);
    out->countAnswersIn(counts);
    if (isCsv) {
      annotator.emplace(style, answers, settings, *out);
    } else {
      lines.emplace(answers, *out, settings.naming);
    }
  }
  static void restartRun(void* run) { static_cast<Run*>(run)->startReader(); }
  static bool feedRun(void* context, std::string_view text) {
    auto& run = *static_cast<Run*>(context);
    return run.annotator ? run.annotator->feed(text) : run.lines->feed(text);
  }

  [[nodiscard]] quorbel::batch::DiagnosedFile file() const { return {fileName, false}; }

  std::string list;  // the labels are views into it
  std::string column;
  std::string fileName;
  quorbel::batch::CsvStyle style;  // its labels are views into `list`
  Answers answers;
  quorbel::batch::AnswerCounts counts{};
  std::vector<char> outputStorage;
  std::optional<OutputBuffer> out;
  std::vector<char> input;
  quorbel::batch::CsvSettings settings;
  bool header;
  bool isCsv;
  std::optional<CsvAnnotator> annotator;
  std::optional<LineAnswerer> lines;
  Intake intake;  // after the reader that it feeds
  quorbel::batch::CsvOutcome outcome;
  Said said;
  std::string shownEncoding;
};

// What a run ended with, for the page.
enum class RunProblem : int {
  none = 0,
  failed = 1,   // the file failed, as quorbel-batch's status 1: said.problem says why
  notText = 2,  // the same, where it stopped being text: the lines before are answered
  outputFailed = 3,
  again = 4,  // the encoding detected drops what was read: the page reads the file again
};

// The output discarded: an inspection writes nothing.
bool discard(void* /*context*/, std::string_view /*bytes*/) { return true; }

// An inspection of a file's head: without a delimiter, the guess of one (a sep= line's, else
// the most frequent in the header's line); with one, the header's fields as the reader reads
// them.
struct Inspection {
  Inspection(std::optional<Encoding> encoding, int theDelimiter, std::string_view name)
      : delimiter(theDelimiter),
        fileName(name),
        input(inputSize),
        outputStorage(4096),
        out(outputStorage, discard, nullptr),
        intake(std::move(encoding), quorbel::batch::ReadAs{}, feedInspection, this,
               restartInspection, false) {
    start();
  }
  Inspection(const Inspection&) = delete;
  Inspection& operator=(const Inspection&) = delete;
  Inspection(Inspection&&) = delete;
  Inspection& operator=(Inspection&&) = delete;
  ~Inspection() = default;

  void start() {
    annotator.reset();
    head.clear();
    headRead = false;
    guess = {};
    fromSep = false;
    fields.clear();
    if (delimiter < 0) return;
    // A column that no header field is, and no number: the reader stops after the header.
    const quorbel::batch::CsvSettings settings{.column = "\n",
                                               .delimiter = static_cast<char>(delimiter),
                                               .delimiterGiven = true,
                                               .headerFields = &fields};
    answers.emplace(Answers::forCsv(style, static_cast<char>(delimiter)));
    annotator.emplace(style, *answers, settings, out);
  }
  static void restartInspection(void* inspection) { static_cast<Inspection*>(inspection)->start(); }
  static bool feedInspection(void* context, std::string_view text) {
    auto& inspection = *static_cast<Inspection*>(context);
    return inspection.delimiter < 0 ? inspection.guessFeed(text) : inspection.headerFeed(text);
  }

  // The head's first bytes, then the header's line, for the guess.
  bool guessFeed(std::string_view piece) {
    if (headRead) {
      guess.feed(piece);
    } else {
      head.append(piece);
      readHead(false);
    }
    return !guess.done();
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

  bool headerFeed(std::string_view piece) {
    // Past the header, or stopped at its end (no field is the column): done.
    return annotator->feed(piece) && annotator->holdsOutput();
  }

  int feed(std::size_t size) { return static_cast<int>(intake.feed({input.data(), size})); }

  // 1 when the file must be read again (its encoding detected otherwise than begun).
  int finish() {
    if (intake.endInput() == Intake::Step::again) return 1;
    if (intake.refused()) {
      problem = quorbel::batch::formatDiagnostic(
          quorbel::batch::notTextDiagnostic({fileName, false}, intake.format()));
      return 0;
    }
    intake.decoder().finish();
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
    return 0;
  }

  int delimiter;
  std::string fileName;
  std::vector<char> input;
  std::vector<char> outputStorage;
  OutputBuffer out;
  quorbel::batch::CsvStyle style;
  std::optional<Answers> answers;
  std::optional<CsvAnnotator> annotator;
  std::string head;
  bool headRead = false;
  quorbel::batch::DelimiterGuess guess;
  bool fromSep = false;
  char guessed = ',';
  std::vector<std::string> fields;
  std::string text;
  std::vector<std::uint32_t> ends;
  std::string problem;  // a file that is not text
  Intake intake;        // after what it feeds
};

// The fields of the first records of an output, for showing them, read by the CSV reader
// itself: each record in turn is the header of a reader of its own (which stops at the
// header's end), fed a byte at a time so that the record's end is where it stops. Field texts
// one after another in `text`, and for each field its end in `text`, with the top bit set
// where it ends a record. Only records that end within the bytes count, unless the bytes are
// the whole file.
struct Split {
  std::string text;
  std::vector<std::uint32_t> ends;
};

constexpr std::uint32_t recordEnd = std::uint32_t{1} << 31;

Split splitRecords(std::string_view bytes, char delimiter, std::size_t maxRecords, bool whole) {
  Split split;
  const quorbel::batch::CsvStyle style;
  const Answers answers = Answers::forCsv(style, delimiter);
  std::vector<char> storage(4096);
  OutputBuffer out(storage, discard, nullptr);
  std::vector<std::string> fields;
  // A column that no header field is, and no number: the reader stops after the header.
  const quorbel::batch::CsvSettings settings{.column = "\n",
                                             .delimiter = delimiter,
                                             .delimiterGiven = true,
                                             .headerFields = &fields,
                                             .atFileStart = false};
  for (std::size_t records = 0; records < maxRecords && !bytes.empty(); ++records) {
    fields.clear();
    CsvAnnotator reader(style, answers, settings, out);
    std::size_t taken = 0;
    bool ended = false;
    while (taken < bytes.size() && !ended) ended = !reader.feed(bytes.substr(taken++, 1));
    if (!ended) {
      if (!whole) break;  // the record may go on past these bytes
      reader.finish();
    }
    for (const std::string& field : fields) {
      split.text += field;
      split.ends.push_back(static_cast<std::uint32_t>(split.text.size()));
    }
    if (!split.ends.empty()) split.ends.back() |= recordEnd;
    bytes.remove_prefix(taken);
  }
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

// The options of a run, as bits: quorbel-batch's -f, -w, --no-header, --bom and -s (a
// workbook's rewrite takes the same bits but --bom).
constexpr int foldOption = 1;
constexpr int firstWordOption = 2;
constexpr int noHeaderOption = 4;
constexpr int byteOrderMarkOption = 8;
constexpr int scoresOption = 16;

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
          (options & noHeaderOption) == 0, (options & byteOrderMarkOption) != 0,
          (options & scoresOption) != 0, naming, encodingFor({encoding, encodingSize}, table),
          {name, nameSize});
}

// Where the next piece of input goes, and how large it may be.
QUORBEL_WEB_EXPORT(quorbel_web_input) char* quorbelWebInput(Run* run) { return run->input.data(); }
QUORBEL_WEB_EXPORT(quorbel_web_input_size) std::size_t quorbelWebInputSize() { return inputSize; }

// The next `size` bytes of input, at quorbel_web_input: 1 for more, 0 once the rest is of no
// use (the column is missing, the file is not text or stopped being text, or the output
// failed), 2 when the file must be read again from its start, all output so far dropped (its
// encoding detected otherwise than the reading began: see Intake).
QUORBEL_WEB_EXPORT(quorbel_web_feed) int quorbelWebFeed(Run* run, std::size_t size) {
  const Intake::Step step = run->intake.feed({run->input.data(), size});
  if (step == Intake::Step::again) return 2;
  return step == Intake::Step::more && !run->out->failed() ? 1 : 0;
}

// Whether the reading is in the file's encoding for good (named, or detected to the end): only
// then may the page show what it wrote so far.
QUORBEL_WEB_EXPORT(quorbel_web_decided) int quorbelWebDecided(const Run* run) {
  return run->intake.decided() ? 1 : 0;
}

// The input has ended, or no more is wanted: writes what is left, and says how the run went
// (RunProblem), with quorbel-batch's messages (quorbel_web_problem, quorbel_web_note). `again`:
// read the file once more, from its start.
QUORBEL_WEB_EXPORT(quorbel_web_finish) int quorbelWebFinish(Run* run) {
  if (run->intake.endInput() == Intake::Step::again) return static_cast<int>(RunProblem::again);
  if (run->intake.refused()) {
    run->said.add({quorbel::batch::notTextDiagnostic(run->file(), run->intake.format())});
    return static_cast<int>(RunProblem::failed);
  }
  quorbel::batch::InputDecoder& decoder = run->intake.decoder();
  const bool decoded = decoder.finish();
  const quorbel::batch::DecodeFault& fault = decoder.fault();
  run->said.add(quorbel::batch::decodingDiagnostics(run->file(), decoder.decoding(), fault,
                                                    decoder.illFormedLine()));
  // As quorbel-batch: a file that stopped being text leaves the reader unfinished.
  if (decoded && fault.kind == quorbel::batch::DecodeFault::Kind::none && !run->out->failed()) {
    if (run->annotator) {
      run->outcome = run->annotator->finish();
      run->said.add(
          quorbel::batch::csvDiagnostics(run->file(), run->outcome, run->column, run->header));
    } else {
      run->lines->finish();
    }
  }
  if (!run->out->flush()) return static_cast<int>(RunProblem::outputFailed);
  if (fault.kind != quorbel::batch::DecodeFault::Kind::none)
    return static_cast<int>(RunProblem::notText);
  return static_cast<int>(run->said.problem.empty() ? RunProblem::none : RunProblem::failed);
}

// How the file was read: its encoding's name, whether it was detected (0: named), by its byte
// order mark, and the first line that is not UTF-8 when that made it Windows-1252 (else 0).
QUORBEL_WEB_EXPORT(quorbel_web_encoding) const char* quorbelWebEncoding(Run* run) {
  run->shownEncoding = run->intake.detecting() ? std::string(run->intake.detection().name())
                       : run->intake.started() ? run->intake.decoder().decoding().shown
                                               : std::string();
  if (run->shownEncoding.empty()) run->shownEncoding = "UTF-8";
  return run->shownEncoding.c_str();
}
QUORBEL_WEB_EXPORT(quorbel_web_detected) int quorbelWebDetected(const Run* run) {
  return run->intake.detecting() ? 1 : 0;
}
QUORBEL_WEB_EXPORT(quorbel_web_from_mark) int quorbelWebFromMark(Run* run) {
  if (run->intake.detecting()) return run->intake.detection().fromMark ? 1 : 0;
  return run->intake.started() && run->intake.decoder().decoding().fromMark ? 1 : 0;
}
QUORBEL_WEB_EXPORT(quorbel_web_not_utf8_line) double quorbelWebNotUtf8Line(const Run* run) {
  return run->intake.detecting() ? static_cast<double>(run->intake.detection().notUtf8Line) : 0;
}
// What the CSV reader met: the first record wider than the header (its line, 0: none), and
// the header's width.
QUORBEL_WEB_EXPORT(quorbel_web_wide_line) double quorbelWebWideLine(const Run* run) {
  return static_cast<double>(run->outcome.wideLine);
}
// The records filled out to the header's width (its fields), and those wider than it, so far:
// a file that stopped early counts those before.
QUORBEL_WEB_EXPORT(quorbel_web_filled_rows) double quorbelWebFilledRows(const Run* run) {
  return run->annotator ? static_cast<double>(run->annotator->outcome().filledRecords) : 0;
}
QUORBEL_WEB_EXPORT(quorbel_web_wide_rows) double quorbelWebWideRows(const Run* run) {
  return run->annotator ? static_cast<double>(run->annotator->outcome().wideRecords) : 0;
}
QUORBEL_WEB_EXPORT(quorbel_web_width) double quorbelWebWidth(const Run* run) {
  return run->annotator ? static_cast<double>(run->annotator->shape().width) : 0;
}
// Where a file that stopped early stopped: the line of the fault, or where the quote left
// open began (0: it did not).
QUORBEL_WEB_EXPORT(quorbel_web_stopped_line) double quorbelWebStoppedLine(Run* run) {
  if (!run->intake.started()) return 0;
  const quorbel::batch::DecodeFault& fault = run->intake.decoder().fault();
  if (fault.kind != quorbel::batch::DecodeFault::Kind::none) return static_cast<double>(fault.line);
  if (run->outcome.problem == quorbel::batch::CsvProblem::openQuote)
    return static_cast<double>(run->outcome.line);
  return 0;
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

// How many names got the label at this position (0 male, 1 female, 2 neither; 3: empty names,
// which get no answer), as the readers
// counted the answers they wrote, and the label.
QUORBEL_WEB_EXPORT(quorbel_web_count) double quorbelWebCount(const Run* run, int position) {
  return static_cast<double>(
      quorbel::batch::labelCounts(run->counts)[static_cast<std::size_t>(position) % 4]);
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
                                   const unsigned char* table, int delimiter, const char* name,
                                   std::size_t nameSize) {
  return new (std::nothrow)
      Inspection(encodingFor({encoding, encodingSize}, table), delimiter, {name, nameSize});
}
QUORBEL_WEB_EXPORT(quorbel_web_inspect_input) char* quorbelWebInspectInput(Inspection* inspection) {
  return inspection->input.data();
}
// The next bytes of the file, at quorbel_web_inspect_input; 0 once the head is read, 2 when the
// file must be read again from its start (its encoding detected otherwise than begun).
QUORBEL_WEB_EXPORT(quorbel_web_inspect_feed)
int quorbelWebInspectFeed(Inspection* inspection, std::size_t size) {
  return inspection->feed(size);
}
// 1: read the file again from its start.
QUORBEL_WEB_EXPORT(quorbel_web_inspect_finish)
int quorbelWebInspectFinish(Inspection* inspection) { return inspection->finish(); }
// Why the file is not read at all (a workbook or an archive), as quorbel-batch says it; empty
// for a text.
QUORBEL_WEB_EXPORT(quorbel_web_inspect_problem)
const char* quorbelWebInspectProblem(const Inspection* inspection) {
  return inspection->problem.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_inspect_problem_size)
std::size_t quorbelWebInspectProblemSize(const Inspection* inspection) {
  return inspection->problem.size();
}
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

// What a file's first bytes say it is (FileFormat: 0 undecided, give more; 1 text; 2 .xlsx;
// 3 .ods; 4 another zip; 5 an OLE file), as the reader tells before reading: `ended`, the bytes
// are the whole file. The page opens a workbook by it.
QUORBEL_WEB_EXPORT(quorbel_web_file_format)
int quorbelWebFileFormat(const char* bytes, std::size_t size, int ended) {
  return static_cast<int>(quorbel::batch::fileFormatOf({bytes, size}, ended != 0));
}

// ---- Workbooks (.xlsx, .ods) ----
// A workbook is read through one Book, one zip entry at a time: each entry that the page
// inflates is streamed in as a part (quorbel_web_book_open, quorbel_web_book_feed at
// quorbel_web_book_input, quorbel_web_book_close), in the order web/README.md gives. The chosen
// sheet's XML is read twice: a scan (its header fields, its last used column, its rows), then
// the rewrite, whose output goes to the page through quorbel_web_output as a run's does.

namespace {

using quorbel::batch::SheetScan;
using quorbel::batch::WorkbookFault;

// What a part is (quorbel_web_book_open).
enum class BookPart : int {
  none = 0,
  workbook = 1,       // xlsx: xl/workbook.xml (the sheets' names and relationship ids)
  relationships = 2,  // xlsx: xl/_rels/workbook.xml.rels (each id's part path)
  sharedStrings = 3,  // xlsx: xl/sharedStrings.xml, when the workbook has one
  manifest = 4,       // ods: META-INF/manifest.xml (whether it is encrypted)
  scan = 5,           // the sheet's XML (xlsx: its part; ods: content.xml, every sheet)
  rewrite = 6,        // the same XML again, written back with the answer cells
};

struct Book {
  Book(int theKind, std::string_view name)
      : xlsx(theKind == 1), fileName(name), input(inputSize), outputStorage(outputSize) {}
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;
  Book(Book&&) = delete;
  Book& operator=(Book&&) = delete;
  ~Book() = default;

  [[nodiscard]] FileFormat format() const noexcept {
    return xlsx ? FileFormat::xlsx : FileFormat::ods;
  }
  [[nodiscard]] std::string partName(BookPart which) const {
    switch (which) {
      case BookPart::workbook:
        return "xl/workbook.xml";
      case BookPart::relationships:
        return "xl/_rels/workbook.xml.rels";
      case BookPart::sharedStrings:
        return "xl/sharedStrings.xml";
      case BookPart::manifest:
        return "META-INF/manifest.xml";
      case BookPart::scan:
      case BookPart::rewrite:
        if (!xlsx) return "content.xml";
        return sheet < sheets.size() ? sheets[sheet].part : std::string();
      case BookPart::none:
        break;
    }
    return {};
  }
  // Refuses the workbook for this fault: the problem says why.
  void refuse(WorkbookFault fault, std::string_view about = {}) {
    if (refused) return;
    refused = true;
    problem = quorbel::batch::formatDiagnostic(
        quorbel::batch::workbookDiagnostic({fileName, false}, format(), fault, about));
  }
  // The chosen sheet's header fields, for the page.
  void showFields() {
    text.clear();
    ends.clear();
    if (sheet >= scans.size()) return;
    for (const std::string& field : scans[sheet].headerFields) {
      text += field;
      ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
  }

  bool xlsx;
  std::string fileName;
  std::vector<char> input;
  std::string problem;
  std::string note;
  bool refused = false;
  BookPart part = BookPart::none;
  bool feeding = true;

  std::optional<quorbel::batch::XlsxSheetList> list;
  quorbel::batch::SharedStrings strings;
  std::optional<quorbel::batch::SharedStringsReader> stringsReader;
  std::optional<quorbel::batch::OdsManifest> manifest;
  std::vector<quorbel::batch::SheetEntry> sheets;
  std::vector<SheetScan> scans;  // by sheet: xlsx's as each is scanned, ods's all at once
  std::size_t sheet = 0;
  std::string text;  // the chosen sheet's header fields
  std::vector<std::uint32_t> ends;
  std::optional<quorbel::batch::XlsxSheet> xlsxSheet;
  std::optional<quorbel::batch::OdsContent> odsContent;

  // The rewrite's.
  std::string labelList;
  std::string column;
  quorbel::batch::CsvStyle style;
  std::optional<Answers> answers;
  quorbel::batch::SheetSettings settings;
  std::size_t nameColumn = quorbel::batch::ColumnChoice::none;
  std::vector<char> outputStorage;
  std::optional<OutputBuffer> out;
  quorbel::batch::AnswerCounts counts{};
};

int openPart(Book& book, BookPart part) {
  if (book.refused) return 0;
  book.part = part;
  book.feeding = true;
  switch (part) {
    case BookPart::workbook:
      book.list.emplace();
      return 1;
    case BookPart::relationships:
      return book.list ? 1 : 0;
    case BookPart::sharedStrings:
      book.strings = {};
      book.stringsReader.emplace(book.strings);
      return 1;
    case BookPart::manifest:
      book.manifest.emplace();
      return 1;
    case BookPart::scan:
      if (book.xlsx) {
        if (book.sheet >= book.sheets.size()) return 0;
        book.scans.resize(book.sheets.size());
        book.scans[book.sheet] = {};
        book.scans[book.sheet].name = book.sheets[book.sheet].name;
        book.xlsxSheet.emplace(book.strings, book.scans[book.sheet]);
      } else {
        book.scans.clear();
        book.odsContent.emplace(book.scans);
      }
      return 1;
    case BookPart::rewrite: {
      if (!book.answers || book.nameColumn == quorbel::batch::ColumnChoice::none) return 0;
      book.counts = {};
      book.out.emplace(book.outputStorage, sendOutput, nullptr);
      book.out->countAnswersIn(book.counts);
      const std::size_t cells = book.style.scores ? 3 : 1;
      if (book.xlsx) {
        book.xlsxSheet.emplace(book.strings, book.scans[book.sheet], book.settings, book.nameColumn,
                               *book.answers, cells, *book.out);
      } else {
        book.odsContent.emplace(book.scans, book.sheet, book.settings, book.nameColumn,
                                *book.answers, cells, *book.out);
      }
      return 1;
    }
    case BookPart::none:
      break;
  }
  return 0;
}

bool feedPart(Book& book, std::string_view piece) {
  switch (book.part) {
    case BookPart::workbook:
      return book.list->feedWorkbook(piece);
    case BookPart::relationships:
      return book.list->feedRelationships(piece);
    case BookPart::sharedStrings:
      return book.stringsReader->feed(piece);
    case BookPart::manifest:
      return book.manifest->feed(piece);
    case BookPart::scan:
    case BookPart::rewrite:
      if (book.xlsx) return book.xlsxSheet->feed(piece);
      return book.odsContent->feed(piece);
    case BookPart::none:
      break;
  }
  return false;
}

// 0 read, 1 refused, 2 the output failed.
int closePart(Book& book) {
  const BookPart part = book.part;
  book.part = BookPart::none;
  if (book.refused) return 1;
  bool good = false;
  switch (part) {
    case BookPart::workbook:
      good = book.list->finishWorkbook();
      break;
    case BookPart::relationships:
      good = book.list->finishRelationships();
      if (good) {
        book.sheets = book.list->sheets();
        if (book.sheets.empty()) book.refuse(WorkbookFault::noSheet);
      }
      break;
    case BookPart::sharedStrings:
      good = book.stringsReader->finish();
      book.stringsReader.reset();
      break;
    case BookPart::manifest:
      good = book.manifest->finish();
      if (good && book.manifest->encrypted()) book.refuse(WorkbookFault::encrypted);
      break;
    case BookPart::scan:
      good = book.xlsx ? book.xlsxSheet->finish() : book.odsContent->finish();
      book.xlsxSheet.reset();
      book.odsContent.reset();
      if (good && !book.xlsx) {
        book.sheets.clear();
        for (const SheetScan& scan : book.scans) book.sheets.push_back({scan.name, "content.xml"});
        if (book.sheets.empty()) book.refuse(WorkbookFault::noSheet);
        if (book.sheet >= book.sheets.size()) book.sheet = 0;
      }
      book.showFields();
      break;
    case BookPart::rewrite: {
      good = book.xlsx ? book.xlsxSheet->finish() : book.odsContent->finish();
      book.xlsxSheet.reset();
      book.odsContent.reset();
      if (!good) break;
      if (!book.out->flush()) return 2;
      return 0;
    }
    case BookPart::none:
      return book.refused ? 1 : 0;
  }
  if (!good) book.refuse(WorkbookFault::illFormed, book.partName(part));
  return book.refused ? 1 : 0;
}

}  // namespace

// Starts reading a workbook: kind 1 for .xlsx, 2 for .ods; the file's name for the messages.
// Null when memory ran out.
QUORBEL_WEB_EXPORT(quorbel_web_book_begin)
Book* quorbelWebBookBegin(int kind, const char* name, std::size_t nameSize) {
  return new (std::nothrow) Book(kind, {name, nameSize});
}
// Where the next piece of a part goes (up to quorbel_web_input_size bytes).
QUORBEL_WEB_EXPORT(quorbel_web_book_input) char* quorbelWebBookInput(Book* book) {
  return book->input.data();
}
// Begins a part (BookPart: 1 workbook.xml, 2 its .rels, 3 sharedStrings.xml, 4 manifest.xml,
// 5 the sheet's scan, 6 its rewrite); 0 when it cannot be read now (refused, out of order, or
// the rewrite without a successful quorbel_web_book_write_begin).
QUORBEL_WEB_EXPORT(quorbel_web_book_open) int quorbelWebBookOpen(Book* book, int part) {
  return openPart(*book, static_cast<BookPart>(part));
}
// The part's next `size` bytes, at quorbel_web_book_input: 1 for more, 0 once the workbook is
// refused (quorbel_web_book_problem says why; the rest is of no use) or the output failed.
QUORBEL_WEB_EXPORT(quorbel_web_book_feed) int quorbelWebBookFeed(Book* book, std::size_t size) {
  if (book->refused || book->part == BookPart::none) return 0;
  if (!book->feeding) return 0;
  if (!feedPart(*book, {book->input.data(), size})) {
    book->feeding = false;
    book->refuse(WorkbookFault::illFormed, book->partName(book->part));
    return 0;
  }
  return book->part == BookPart::rewrite && book->out->failed() ? 0 : 1;
}
// The part has ended: 0 when it was read, 1 when the workbook is refused (the problem says
// why), 2 when the output failed (the rewrite).
QUORBEL_WEB_EXPORT(quorbel_web_book_close) int quorbelWebBookClose(Book* book) {
  return closePart(*book);
}
// The page could not read the workbook's zip as the format claims: `reason` 1 when the entry
// is missing, 2 when it fails to inflate. Words it as the problem; returns 1.
QUORBEL_WEB_EXPORT(quorbel_web_book_refuse)
int quorbelWebBookRefuse(Book* book, int reason, const char* entry, std::size_t entrySize) {
  book->refuse(reason == 2 ? WorkbookFault::notInflated : WorkbookFault::missingPart,
               {entry, entrySize});
  return 1;
}
// The sheets, once known (xlsx: after the workbook and its relationships; ods: after the scan):
// how many, each one's name, and the zip entry that holds its XML.
QUORBEL_WEB_EXPORT(quorbel_web_book_sheets) std::size_t quorbelWebBookSheets(const Book* book) {
  return book->sheets.size();
}
QUORBEL_WEB_EXPORT(quorbel_web_book_sheet_name)
const char* quorbelWebBookSheetName(const Book* book, std::size_t sheet) {
  return sheet < book->sheets.size() ? book->sheets[sheet].name.data() : "";
}
QUORBEL_WEB_EXPORT(quorbel_web_book_sheet_name_size)
std::size_t quorbelWebBookSheetNameSize(const Book* book, std::size_t sheet) {
  return sheet < book->sheets.size() ? book->sheets[sheet].name.size() : 0;
}
QUORBEL_WEB_EXPORT(quorbel_web_book_sheet_part)
const char* quorbelWebBookSheetPart(const Book* book, std::size_t sheet) {
  return sheet < book->sheets.size() ? book->sheets[sheet].part.data() : "";
}
QUORBEL_WEB_EXPORT(quorbel_web_book_sheet_part_size)
std::size_t quorbelWebBookSheetPartSize(const Book* book, std::size_t sheet) {
  return sheet < book->sheets.size() ? book->sheets[sheet].part.size() : 0;
}
// Chooses the sheet (counted from 0) that the scan (xlsx) and the rewrite read, and whose scan
// the queries below give; 0 when there is no such sheet.
QUORBEL_WEB_EXPORT(quorbel_web_book_sheet) int quorbelWebBookSheet(Book* book, std::size_t sheet) {
  if (sheet >= book->sheets.size()) return 0;
  book->sheet = sheet;
  book->nameColumn = quorbel::batch::ColumnChoice::none;
  book->showFields();
  return 1;
}
// The chosen sheet's header row as the scan read it (its first row with a value): its fields'
// bytes one after another and each one's end, as quorbel_web_inspect_* give a CSV header's.
QUORBEL_WEB_EXPORT(quorbel_web_book_fields) std::size_t quorbelWebBookFields(const Book* book) {
  return book->ends.size();
}
QUORBEL_WEB_EXPORT(quorbel_web_book_text) const char* quorbelWebBookText(const Book* book) {
  return book->text.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_book_ends)
const std::uint32_t* quorbelWebBookEnds(const Book* book) { return book->ends.data(); }
// The chosen sheet's last used column (1 for A; 0: the sheet holds no value) and its rows up to
// its last with a value, the header's included.
QUORBEL_WEB_EXPORT(quorbel_web_book_last_column)
double quorbelWebBookLastColumn(const Book* book) {
  return book->sheet < book->scans.size() ? static_cast<double>(book->scans[book->sheet].lastColumn)
                                          : 0;
}
QUORBEL_WEB_EXPORT(quorbel_web_book_rows) double quorbelWebBookRows(const Book* book) {
  return book->sheet < book->scans.size() ? static_cast<double>(book->scans[book->sheet].lastRow)
                                          : 0;
}
// Sets up the rewrite of the chosen sheet: the labels as -g takes them, the column as -c takes
// it, the options' bits (-f 1, -w 2, --no-header 4, -s 16). 1 when it can go on; 0 when the
// sheet is refused (no header row, no such column: the problem says why as quorbel-batch does).
QUORBEL_WEB_EXPORT(quorbel_web_book_write_begin)
int quorbelWebBookWriteBegin(Book* book, const char* labels, std::size_t labelsSize,
                             const char* column, std::size_t columnSize, int options) {
  if (book->refused || book->sheet >= book->scans.size()) return 0;
  book->labelList.assign(labels, labelsSize);
  book->column.assign(column, columnSize);
  book->style = {quorbel::LabelsFrom(book->labelList), (options & scoresOption) != 0};
  book->answers.emplace(Answers::forCells(
      book->style, book->xlsx ? quorbel::batch::xlsxCells : quorbel::batch::odsCells));
  book->settings = {
      book->column, (options & noHeaderOption) == 0,
      quorbel::batch::namingFor((options & foldOption) != 0, (options & firstWordOption) != 0)};
  quorbel::batch::CsvOutcome refusal;
  const SheetScan& scan = book->scans[book->sheet];
  book->nameColumn = quorbel::batch::sheetColumn(scan, book->settings, refusal);
  book->note.clear();
  if (book->nameColumn != quorbel::batch::ColumnChoice::none) {
    // A row wider than the header, noted as the CSV reader notes a wide record (its row as
    // the line).
    if (book->settings.header && scan.wideRow != 0) {
      quorbel::batch::CsvOutcome wide;
      wide.wideLine = scan.wideRow;
      wide.wideFields = static_cast<std::size_t>(scan.wideColumns);
      wide.width = scan.headerFields.size();
      for (const Diagnostic& diagnostic :
           quorbel::batch::csvDiagnostics({book->fileName, false}, wide, book->column, true))
        book->note = quorbel::batch::formatDiagnostic(diagnostic);
    }
    return 1;
  }
  book->problem.clear();
  for (const Diagnostic& diagnostic : quorbel::batch::csvDiagnostics(
           {book->fileName, false}, refusal, book->column, book->settings.header)) {
    if (!book->problem.empty()) book->problem += '\n';
    book->problem += quorbel::batch::formatDiagnostic(diagnostic);
  }
  return 0;
}
// Why the workbook or the sheet is refused, in quorbel-batch's words (empty: it is not).
QUORBEL_WEB_EXPORT(quorbel_web_book_problem)
const char* quorbelWebBookProblem(const Book* book) { return book->problem.data(); }
QUORBEL_WEB_EXPORT(quorbel_web_book_problem_size)
std::size_t quorbelWebBookProblemSize(const Book* book) { return book->problem.size(); }
// The note on the chosen sheet, once the rewrite is set up: its first row wider than the
// header, as quorbel-batch notes a wide record ("FILE:ROW: N fields where the header has M";
// empty: none).
QUORBEL_WEB_EXPORT(quorbel_web_book_note) const char* quorbelWebBookNote(const Book* book) {
  return book->note.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_book_note_size)
std::size_t quorbelWebBookNoteSize(const Book* book) { return book->note.size(); }
// The rewrite's answers by label position, as quorbel_web_count gives a run's (0 male, 1 female,
// 2 neither, 3 empty names, rows without a name cell among them), and the labels.
QUORBEL_WEB_EXPORT(quorbel_web_book_count)
double quorbelWebBookCount(const Book* book, int position) {
  return static_cast<double>(
      quorbel::batch::labelCounts(book->counts)[static_cast<std::size_t>(position) % 4]);
}
QUORBEL_WEB_EXPORT(quorbel_web_book_label)
const char* quorbelWebBookLabel(const Book* book, int position) {
  return book->style.labels[static_cast<std::size_t>(position) % book->style.labels.size()].data();
}
QUORBEL_WEB_EXPORT(quorbel_web_book_label_size)
std::size_t quorbelWebBookLabelSize(const Book* book, int position) {
  return book->style.labels[static_cast<std::size_t>(position) % book->style.labels.size()].size();
}
QUORBEL_WEB_EXPORT(quorbel_web_book_end) void quorbelWebBookEnd(Book* book) { delete book; }

// ---- OLE files (an encrypted workbook, or an old .xls) ----
// The page gives the byte ranges that the check asks for, one after another, from the first
// 512 bytes on: the header says where the directory is, the directory names the streams.

namespace {
struct Ole {
  explicit Ole(std::string_view name) : fileName(name), input(4096) {}
  std::string fileName;
  std::vector<char> input;
  quorbel::batch::OleDirectory directory;
  std::string problem;
};
}  // namespace

QUORBEL_WEB_EXPORT(quorbel_web_ole_begin)
Ole* quorbelWebOleBegin(const char* name, std::size_t nameSize) {
  return new (std::nothrow) Ole({name, nameSize});
}
// Where the wanted bytes go (4096 bytes of room, the most a range is).
QUORBEL_WEB_EXPORT(quorbel_web_ole_input) char* quorbelWebOleInput(Ole* ole) {
  return ole->input.data();
}
// The range wanted next: its offset in the file and its size (0: the check is done).
QUORBEL_WEB_EXPORT(quorbel_web_ole_want_offset) double quorbelWebOleWantOffset(const Ole* ole) {
  return static_cast<double>(ole->directory.wanted().offset);
}
QUORBEL_WEB_EXPORT(quorbel_web_ole_want_size) std::size_t quorbelWebOleWantSize(const Ole* ole) {
  return ole->directory.wanted().size;
}
// The wanted range's bytes (fewer when the file ends before): 1 when more is wanted, 0 done.
QUORBEL_WEB_EXPORT(quorbel_web_ole_feed) int quorbelWebOleFeed(Ole* ole, std::size_t size) {
  ole->directory.give({ole->input.data(), std::min(size, ole->input.size())});
  return ole->directory.verdict() == quorbel::batch::OleVerdict::undecided ? 1 : 0;
}
// What the file is: 1 an encrypted workbook, 2 an old .xls, 3 another OLE file (0: not known
// yet); and the words for it (quorbel_web_ole_problem), as quorbel-batch would say them.
QUORBEL_WEB_EXPORT(quorbel_web_ole_verdict) int quorbelWebOleVerdict(Ole* ole) {
  const quorbel::batch::OleVerdict verdict = ole->directory.verdict();
  const WorkbookFault fault =
      verdict == quorbel::batch::OleVerdict::encrypted     ? WorkbookFault::encrypted
      : verdict == quorbel::batch::OleVerdict::oldWorkbook ? WorkbookFault::oldWorkbook
                                                           : WorkbookFault::otherOle;
  ole->problem = quorbel::batch::formatDiagnostic(
      quorbel::batch::workbookDiagnostic({ole->fileName, false}, FileFormat::ole, fault));
  return static_cast<int>(verdict);
}
QUORBEL_WEB_EXPORT(quorbel_web_ole_problem) const char* quorbelWebOleProblem(const Ole* ole) {
  return ole->problem.data();
}
QUORBEL_WEB_EXPORT(quorbel_web_ole_problem_size)
std::size_t quorbelWebOleProblemSize(const Ole* ole) { return ole->problem.size(); }
QUORBEL_WEB_EXPORT(quorbel_web_ole_end) void quorbelWebOleEnd(Ole* ole) { delete ole; }

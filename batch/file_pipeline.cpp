// SPDX-License-Identifier: MIT
#include "file_pipeline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "input_head.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/csv_head.hpp"
#include "quorbel/reader/decoding_threads.hpp"
#include "quorbel/reader/encoding_detection.hpp"
#include "quorbel/reader/file_format.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/parallel_csv.hpp"
#include "quorbel/reader/parallel_detection.hpp"
#include "quorbel/reader/parallel_lines.hpp"
#include "quorbel/reader/thread_policy.hpp"

namespace quorbel::batch {

namespace {

// Large enough that system calls cost little beside the scanning, small enough to stay in the
// second-level cache.
constexpr std::size_t readSize = std::size_t{256} * 1024;

// Streams the file through `source` (a decoder) into the reader (lines or CSV). Returns the
// read error, or 0; `wanted` is cleared when the source or the output wants no more.
template <typename Source, typename Reader>
int readAll(int fd, bool interactive, std::span<char> buffer, Source& source, const Reader& reader,
            OutputBuffer& out, bool& wanted) {
  for (;;) {
    // Someone typing or a pipeline waiting for the answers gets them before the next read, once
    // they can no longer be withdrawn.
    if (interactive && !reader.holdsOutput() && !out.flush()) return 0;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (!source.feed({buffer.data(), static_cast<std::size_t>(got)}) || out.failed()) {
      wanted = false;
      return 0;
    }
  }
}

// What reading a file met, beside the CSV reader's own problems.
struct FileReading {
  int readError = 0;
  DecodeFault fault;
  Decoding decoding;
  std::uint64_t illFormedLine = 0;  // UTF-8 only
};

template <typename Reader>
bool feedReader(void* reader, std::string_view text) {
  return static_cast<Reader*>(reader)->feed(text);
}

// Streams the file through the decoder into a reader, what was kept of it first; true when
// the reader may finish.
template <typename Reader>
bool readDecoded(int fd, bool interactive, const Encoding& encoding, const Settings& settings,
                 const KeptInput& kept, std::span<char> buffer, Reader& reader, OutputBuffer& out,
                 FileReading& reading) {
  InputDecoder decoder(encoding, {!settings.csv, settings.naming}, feedReader<Reader>, &reader);
  const std::span<const char> first = kept.bytes();
  bool wanted = first.empty() || (decoder.feed({first.data(), first.size()}) && !out.failed());
  if (wanted && kept.file() >= 0)
    reading.readError = readAll(kept.file(), false, buffer, decoder, reader, out, wanted);
  if (wanted && reading.readError == 0 && !kept.ended())
    reading.readError = readAll(fd, interactive, buffer, decoder, reader, out, wanted);
  const bool finished = reading.readError == 0 && decoder.finish();
  reading.fault = decoder.fault();
  reading.decoding = decoder.decoding();
  reading.illFormedLine = decoder.illFormedLine();
  return finished && reading.fault.kind == DecodeFault::Kind::none;
}

// Reads a large regular file on several threads, with `answer` running the threaded reader on a
// file descriptor; false when the file must be streamed instead (an encoding that cannot be
// cut anywhere). `done` is set when the reader may finish.
template <typename Answer>
bool readThreaded(int fd, long long size, unsigned threads, const Encoding& encoding,
                  const Settings& settings, FileReading& reading, bool& done,
                  const Answer& answer) {
  const long long offset = ::lseek(fd, 0, SEEK_CUR);
  std::array<char, 4> head{};
  const ssize_t got = ::pread(fd, head.data(), encoding.markBytes(), offset);
  reading.decoding =
      encoding.forFile({head.data(), got > 0 ? static_cast<std::size_t>(got) : std::size_t{0}});
  if (reading.decoding.kind == Decoding::Kind::utf8 && reading.decoding.wellFormed) {
    reading.readError = answer(fd);
    done = reading.readError == 0;
    return true;
  }
  if (reading.decoding.kind == Decoding::Kind::utf8) {
    Utf8Watch watch(fd, offset, size);
    reading.readError = answer(fd);
    reading.illFormedLine = watch.finish(reading.readError == 0);
    done = reading.readError == 0;
    return true;
  }
  if (!pumpable(reading.decoding)) return false;
  // Beside the readers' threads, a few to convert: more for iconv, which is slower.
  const unsigned converters =
      std::min(threads, reading.decoding.kind == Decoding::Kind::table ? 2U : 4U);
  DecodingPump pump(fd, reading.decoding, encoding.table(), {!settings.csv, settings.naming},
                    converters);
  const int readError = pump.output() >= 0 ? answer(pump.output()) : 0;
  const DecodingPump::Outcome outcome = pump.finish();
  reading.fault = outcome.fault;
  reading.readError = readError != 0 ? readError : outcome.readError;
  done = reading.readError == 0 && reading.fault.kind == DecodeFault::Kind::none;
  return true;
}

// What reading the file met; false when that fails the file.
bool sayReading(DiagnosedFile file, const FileReading& reading,
                std::vector<Diagnostic>& diagnostics) {
  std::vector<Diagnostic> said =
      decodingDiagnostics(file, reading.decoding, reading.fault, reading.illFormedLine);
  const bool faulty = reading.fault.kind != DecodeFault::Kind::none;
  if (!faulty && reading.readError != 0) {
    Diagnostic failed;
    failed.kind = DiagnosticKind::cannotRead;
    failed.file = file.name;
    failed.standardInput = file.standardInput;
    failed.error = reading.readError;
    said.push_back(std::move(failed));
  }
  diagnostics.insert(diagnostics.end(), said.begin(), said.end());
  return !faulty && reading.readError == 0;
}

Diagnostic aboutFile(DiagnosedFile file, DiagnosticKind kind, int error = 0) {
  Diagnostic diagnostic = fileDiagnostic(file, kind);
  diagnostic.error = error;
  return diagnostic;
}

}  // namespace

FilePipeline::FilePipeline(const Settings& settings, StandardOutput& output)
    : settings_(settings),
      output_(output),
      answers_(settings.csv ? Answers::forCsv(settings.style, settings.csvSettings.delimiter)
                            : Answers::forLines(settings.style.labels, settings.style.scores)),
      input_(readSize) {}

FileOutcome FilePipeline::answer(std::string_view path) {
  FileOutcome outcome;
  const DiagnosedFile file{path, path == "-"};
  const int fd =
      file.standardInput ? STDIN_FILENO : ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    outcome.diagnostics.push_back(aboutFile(file, DiagnosticKind::cannotRead, errno));
    outcome.ok = false;
    return outcome;
  }
  outcome = answerOpen(fd, file);
  if (!file.standardInput) ::close(fd);
  return outcome;
}

FileOutcome FilePipeline::answerOpen(int fd, DiagnosedFile file) {
  FileOutcome outcome;
  const auto failed = [&](Diagnostic diagnostic) {
    outcome.diagnostics.push_back(std::move(diagnostic));
    outcome.ok = false;
    return std::move(outcome);
  };
  struct stat status {};
  const bool interactive = ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode);
  if (!interactive && output_.is(status.st_dev, status.st_ino))
    return failed(aboutFile(file, DiagnosticKind::inputIsOutput));

  // A workbook or an archive is refused before a byte of it is answered; for -e auto, the
  // encoding is decided before too. A regular file is looked at in place, a pipe kept.
  const Settings& settings = settings_;
  const ThreadPolicy policy = ThreadPolicy::forThisMachine();
  bool large = policy.threadsFor(!interactive, status.st_size);
  KeptInput kept;
  int readError = 0;
  FileFormat format = FileFormat::text;
  const long long offset = interactive ? 0 : ::lseek(fd, 0, SEEK_CUR);
  if (interactive) {
    readError = kept.readHead(fd);
    format = kept.format();
  } else {
    format = regularFileFormat(fd, offset, readError);
  }
  if (readError != 0) return failed(aboutFile(file, DiagnosticKind::cannotRead, readError));
  if (format != FileFormat::text) return failed(notTextDiagnostic(file, format));
  Encoding detected;
  if (settings.detect) {
    int keepError = 0;
    Detection detection;
    if (interactive) {
      readError = kept.readForDetection(fd, input_, keepError);
      detection = kept.detection();
    } else if (large) {
      detection = detectFileInParallel(fd, offset, status.st_size, policy.threads, readError);
    } else {
      detection = detectRegularFile(fd, offset, input_, readError);
    }
    if (keepError != 0) return failed(aboutFile(file, DiagnosticKind::cannotKeep, keepError));
    if (readError != 0) return failed(aboutFile(file, DiagnosticKind::cannotRead, readError));
    detected = detectedEncoding(detection);
  }
  const Encoding& encoding = settings.detect ? detected : settings.encoding;

  // A pipe kept whole in a temporary file is read from there as a regular file is: on threads
  // when it is large.
  int source = fd;
  bool streamed = interactive;
  long long size = status.st_size;
  const KeptInput none;
  const KeptInput* first = &kept;
  struct stat keptStatus {};
  if (kept.file() >= 0 && kept.ended() && ::fstat(kept.file(), &keptStatus) == 0) {
    source = kept.file();
    streamed = false;
    size = keptStatus.st_size;
    large = policy.threadsFor(true, size);
    first = &none;
  }

  OutputBuffer& out = output_.buffer();
  FileReading reading;
  bool done = false;
  if (!settings.csv) {
    // Line mode writes only answers: a mark asked for comes first.
    if (settings.csvSettings.byteOrderMark) out.append(utf8ByteOrderMark);
    const auto threaded = [&](int input) {
      return answerLinesInParallel(input, policy, answers_, out, settings.naming);
    };
    if (!large ||
        !readThreaded(source, size, policy.threads, encoding, settings, reading, done, threaded)) {
      LineAnswerer lines(answers_, out, settings.naming);
      if (readDecoded(source, streamed, encoding, settings, *first, input_, lines, out, reading))
        lines.finish();
    }
    outcome.ok = sayReading(file, reading, outcome.diagnostics);
  } else {
    CsvAnnotator annotator(settings.style, answers_, settings.csvSettings, out);
    const auto threaded = [&](int input) {
      return annotateCsvInParallel(input, policy, annotator, out);
    };
    if (!large ||
        !readThreaded(source, size, policy.threads, encoding, settings, reading, done, threaded))
      done = readDecoded(source, streamed, encoding, settings, *first, input_, annotator, out,
                         reading);
    outcome.ok = sayReading(file, reading, outcome.diagnostics);
    if (outcome.ok && done && !out.failed()) {
      std::vector<Diagnostic> said = csvDiagnostics(
          file, annotator.finish(), settings.csvSettings.column, settings.csvSettings.header);
      for (Diagnostic& diagnostic : said) {
        outcome.ok = outcome.ok && !diagnostic.fails();
        outcome.diagnostics.push_back(std::move(diagnostic));
      }
    }
  }
  return outcome;
}

}  // namespace quorbel::batch

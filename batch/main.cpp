// SPDX-License-Identifier: MIT
// quorbel-batch: answers every line of a list, or every record of a CSV column, with the label
// that `quorbel -n NAME` prints for that name, in one process.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/decoding_threads.hpp"
#include "quorbel/reader/iconv_encoding.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/parallel_csv.hpp"
#include "quorbel/reader/parallel_lines.hpp"
#include "quorbel/reader/quoting.hpp"
#include "quorbel/reader/thread_policy.hpp"

namespace {

using quorbel::batch::Answers;
using quorbel::batch::CsvAnnotator;
using quorbel::batch::CsvOutcome;
using quorbel::batch::CsvProblem;
using quorbel::batch::CsvSettings;
using quorbel::batch::CsvStyle;
using quorbel::batch::DecodeFault;
using quorbel::batch::Decoding;
using quorbel::batch::Encoding;
using quorbel::batch::InputDecoder;
using quorbel::batch::LineAnswerer;
using quorbel::batch::OutputBuffer;
using quorbel::batch::quoteFileName;
using quorbel::batch::quoteText;

// Large enough that system calls cost little beside the scanning, small enough to stay in the
// second-level cache.
constexpr std::size_t readSize = std::size_t{256} * 1024;
constexpr std::size_t writeSize = std::size_t{256} * 1024;

constexpr std::string_view helpText =
    "Usage: quorbel-batch [-e NAME] [-fw] [-g LIST] [-s] [FILE]...\n"
    "  or:  quorbel-batch -c COLUMN [-d CHAR] [--no-header] [--output-header LIST]\n"
    "                     [-e NAME] [-fw] [-g LIST] [-s] [FILE]...\n"
    "Answer every line of the FILEs, or every record of a CSV column, with the label that\n"
    "'quorbel -n NAME' prints for that name.\n"
    "\n"
    "  -g, --labels=LIST     labels for male, female and neither, split at commas\n"
    "                        (default: m,w,n)\n"
    "  -s, --scores          add the female and the male score to every answer\n"
    "  -c, --csv=COLUMN      read CSV with a header row; COLUMN is a header as written\n"
    "                        (or in other case, with white space around it), or else\n"
    "                        a field number counted from 1\n"
    "  -d, --delimiter=CHAR  the CSV field separator, one byte, or \\t or tab for a tab\n"
    "                        (default: a first line sep=CHAR, else ,)\n"
    "      --no-header       the CSV has no header row: COLUMN is a number, and no\n"
    "                        header is written\n"
    "      --output-header=LIST  names of the appended CSV columns, split at commas\n"
    "                        (default: gender, and oestrogen,testosteron with -s)\n"
    "  -e, --encoding=NAME   the input's encoding, any that iconv knows (default:\n"
    "                        UTF-8, or UTF-16 for a file that begins with its BOM);\n"
    "                        the output is UTF-8\n"
    "  -f, --fold            score the name with the white space around it trimmed and\n"
    "                        in lower case\n"
    "  -w, --first-word      score the first word of the line or field (after the\n"
    "                        white space before it), for columns of whole names\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "Exit status: 0 if all went well, 1 if a file or the output failed, 2 for a usage error.\n"
    "\n" QUORBEL_HOMEPAGE "\n";

constexpr std::string_view versionText = "quorbel-batch " QUORBEL_VERSION "\n";

void say(std::string_view what) {
  std::string line = "quorbel-batch: ";
  line.append(what).append("\n");
  for (std::string_view rest = line; !rest.empty();) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

int usageError(std::string_view what) {
  if (!what.empty()) say(what);
  constexpr std::string_view hint = "Try 'quorbel-batch --help' for more information.\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, hint.data(), hint.size());
  return 2;
}

struct StandardOutput {
  int error = 0;
};

bool writeStandardOutput(void* context, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      static_cast<StandardOutput*>(context)->error = written < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Flushes and closes standard output; a close that fails after output was written means the
// output may be lost (a full disk on NFS, say).
bool finishOutput(OutputBuffer& out, StandardOutput& standardOutput) {
  if (!out.flush()) return false;
  if (::close(STDOUT_FILENO) != 0 && !(errno == EBADF && out.position() == 0)) {
    standardOutput.error = errno;
    return false;
  }
  return true;
}

int writeError(const StandardOutput& standardOutput) {
  say(std::string("write error: ") + std::strerror(standardOutput.error));
  return 1;
}

// Streams the file through `source` (a decoder) into the reader (lines or CSV). Returns the
// read error, or 0.
template <typename Source, typename Reader>
int readAll(int fd, bool interactive, std::span<char> buffer, Source& source, const Reader& reader,
            OutputBuffer& out) {
  for (;;) {
    // Someone typing or a pipeline waiting for the answers gets them before the next read, once
    // they can no longer be withdrawn.
    if (interactive && !reader.holdsOutput() && !out.flush()) return 0;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (!source.feed({buffer.data(), static_cast<std::size_t>(got)}) || out.failed()) return 0;
  }
}

struct Settings {
  CsvStyle style;
  bool csv = false;
  CsvSettings csvSettings;
  quorbel::batch::Naming naming = quorbel::batch::Naming::plain;  // lines' and CSV's
  Encoding encoding;
  // Standard output when it is a regular file, which no input may be.
  bool outputIsFile = false;
  dev_t outputDevice = 0;
  ino_t outputInode = 0;
};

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

// Streams the file through the decoder into a reader; true when the reader may finish.
template <typename Reader>
bool readDecoded(int fd, bool interactive, const Settings& settings, std::span<char> buffer,
                 Reader& reader, OutputBuffer& out, FileReading& reading) {
  InputDecoder decoder(settings.encoding, {!settings.csv, settings.naming}, feedReader<Reader>,
                       &reader);
  reading.readError = readAll(fd, interactive, buffer, decoder, reader, out);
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
bool readThreaded(int fd, long long size, unsigned threads, const Settings& settings,
                  FileReading& reading, bool& done, const Answer& answer) {
  const long long offset = ::lseek(fd, 0, SEEK_CUR);
  std::array<char, 4> head{};
  const ssize_t got = ::pread(fd, head.data(), settings.encoding.markBytes(), offset);
  reading.decoding = settings.encoding.forFile(
      {head.data(), got > 0 ? static_cast<std::size_t>(got) : std::size_t{0}});
  if (reading.decoding.kind == Decoding::Kind::utf8) {
    quorbel::batch::Utf8Watch watch(fd, offset, size);
    reading.readError = answer(fd);
    reading.illFormedLine = watch.finish(reading.readError == 0);
    done = reading.readError == 0;
    return true;
  }
  if (!quorbel::batch::pumpable(reading.decoding)) return false;
  // Beside the readers' threads, a few to convert: more for iconv, which is slower.
  const unsigned converters =
      std::min(threads, reading.decoding.kind == Decoding::Kind::table ? 2U : 4U);
  quorbel::batch::DecodingPump pump(fd, reading.decoding, settings.encoding.table(),
                                    {!settings.csv, settings.naming}, converters);
  const int readError = pump.output() >= 0 ? answer(pump.output()) : 0;
  const quorbel::batch::DecodingPump::Outcome outcome = pump.finish();
  reading.fault = outcome.fault;
  reading.readError = readError != 0 ? readError : outcome.readError;
  done = reading.readError == 0 && reading.fault.kind == DecodeFault::Kind::none;
  return true;
}

std::string hexBytes(const DecodeFault& fault) {
  std::string text = fault.size == 1 ? "byte" : "bytes";
  for (std::size_t index = 0; index < fault.size; ++index) {
    static constexpr std::string_view digits = "0123456789ABCDEF";
    const unsigned char byte = fault.bytes[index];
    text.append(" 0x").append(1, digits[byte >> 4U]).append(1, digits[byte & 15U]);
  }
  return text;
}

// Says what reading the file met; false when that fails the file.
bool reportReading(const std::string& shown, const FileReading& reading) {
  if (reading.illFormedLine != 0)
    say(shown + ":" + std::to_string(reading.illFormedLine) +
        ": not well-formed UTF-8; if the file is in another encoding, name it with --encoding");
  std::string encoding = quoteText(reading.decoding.shown);
  if (reading.decoding.fromMark) encoding += " (from its byte order mark)";
  const std::string where = shown + ":" + std::to_string(reading.fault.line) + ": ";
  switch (reading.fault.kind) {
    case DecodeFault::Kind::none:
      break;
    case DecodeFault::Kind::invalid:
      say(where + "not valid in the encoding " + encoding + ": " + hexBytes(reading.fault));
      return false;
    case DecodeFault::Kind::incomplete:
      say(where + "the file ends inside a character of the encoding " + encoding);
      return false;
    case DecodeFault::Kind::noConverter:
      say(shown + ": cannot convert from the encoding " + encoding + ": " +
          std::strerror(reading.fault.error));
      return false;
  }
  if (reading.readError != 0) {
    say(shown + ": " + std::strerror(reading.readError));
    return false;
  }
  return true;
}

// A header without the column, for its message: its fields quoted (the first ten), and the
// delimiter it seems to have been written with.
std::string headerShown(const CsvOutcome& outcome) {
  std::string text = "(";
  text.append(std::to_string(outcome.headerFields))
      .append(outcome.headerFields == 1 ? " field: " : " fields: ");
  for (std::size_t index = 0; index < outcome.shownFields.size(); ++index) {
    const std::string_view field = outcome.shownFields[index];
    if (index > 0) text += ", ";
    if (field.size() > quorbel::batch::shownFieldBytes) {
      text += quoteText(field.substr(0, quorbel::batch::shownFieldBytes)) + "...";
    } else {
      text += quoteText(field);
    }
  }
  if (outcome.headerFields > outcome.shownFields.size()) text += ", ...";
  text += ")";
  if (outcome.otherDelimiter != 0) {
    const std::string delimiter(1, outcome.otherDelimiter);
    text += "; it holds " + quoteText(delimiter) + ": try -d " +
            (outcome.otherDelimiter == '\t' ? std::string("tab") : quoteText(delimiter));
  }
  return text;
}

// Answers one file; false when it failed (already said).
bool answerFile(std::string_view path, const Settings& settings, const Answers& answers,
                std::span<char> buffer, OutputBuffer& out) {
  const bool standardInput = path == "-";
  const std::string shown = standardInput ? std::string("standard input") : quoteFileName(path);
  const int fd =
      standardInput ? STDIN_FILENO : ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say(shown + ": " + std::strerror(errno));
    return false;
  }
  struct stat status {};
  const bool interactive = ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode);
  // Reading the answers that are being appended to it would never end.
  if (!interactive && settings.outputIsFile && status.st_dev == settings.outputDevice &&
      status.st_ino == settings.outputInode) {
    say(shown + ": input file is output file");
    if (!standardInput) ::close(fd);
    return false;
  }

  const quorbel::batch::ThreadPolicy policy = quorbel::batch::ThreadPolicy::forThisMachine();
  const bool large = policy.threadsFor(!interactive, status.st_size);
  FileReading reading;
  bool done = false;
  bool ok = true;
  if (!settings.csv) {
    const auto threaded = [&](int input) {
      return quorbel::batch::answerLinesInParallel(input, policy, answers, out, settings.naming);
    };
    if (!large ||
        !readThreaded(fd, status.st_size, policy.threads, settings, reading, done, threaded)) {
      LineAnswerer lines(answers, out, settings.naming);
      if (readDecoded(fd, interactive, settings, buffer, lines, out, reading)) lines.finish();
    }
    ok = reportReading(shown, reading);
  } else {
    CsvAnnotator annotator(settings.style, answers, settings.csvSettings, out);
    const auto threaded = [&](int input) {
      return quorbel::batch::annotateCsvInParallel(input, policy, annotator, out);
    };
    if (!large ||
        !readThreaded(fd, status.st_size, policy.threads, settings, reading, done, threaded))
      done = readDecoded(fd, interactive, settings, buffer, annotator, out, reading);
    ok = reportReading(shown, reading);
    if (ok && done && !out.failed()) {
      const CsvOutcome outcome = annotator.finish();
      const std::string column = quoteText(settings.csvSettings.column);
      if (outcome.wideLine != 0)
        say(shown + ":" + std::to_string(outcome.wideLine) + ": " +
            std::to_string(outcome.wideFields) + " fields where the " +
            (settings.csvSettings.header ? "header" : "first record") + " has " +
            std::to_string(outcome.width));
      switch (outcome.problem) {
        case CsvProblem::none:
          break;
        case CsvProblem::emptyFile:
          say(shown + ": no header, so no column " + column);
          ok = false;
          break;
        case CsvProblem::noSuchColumn:
          say(shown + ": no column " + column + " in the header " + headerShown(outcome));
          ok = false;
          break;
        case CsvProblem::openQuote:
          say(shown + ":" + std::to_string(outcome.line) +
              ": a quoted field is still open at the end of the file");
          ok = false;
          break;
      }
    }
  }
  if (!standardInput) ::close(fd);
  return ok;
}

// The names of the appended columns, split at commas: as many as there are columns, or none.
std::optional<std::array<std::string_view, 3>> outputHeader(std::string_view list, bool scores) {
  std::array<std::string_view, 3> names{};
  const std::size_t wanted = scores ? 3 : 1;
  for (std::size_t index = 0;; ++index) {
    const std::size_t comma = list.find(',');
    if (index >= wanted) return std::nullopt;
    names[index] = list.substr(0, comma);
    if (comma == std::string_view::npos) {
      if (index + 1 != wanted) return std::nullopt;
      return names;
    }
    list.remove_prefix(comma + 1);
  }
}

// getopt_long's complaint as glibc words it, with what the user typed quoted. `argument` is the
// command-line word getopt_long took last.
std::string optionProblem(int choice, std::string_view argument, std::span<const option> options) {
  const auto longName = [&](int value) -> std::string {
    for (const option& one : options)
      if (one.name != nullptr && one.val == value) return std::string("--") + one.name;
    return {};
  };
  const std::string shortName(1, static_cast<char>(optopt));
  if (choice == ':') {
    // A missing argument is at the end of the command line: the last word is the option.
    if (argument.starts_with("--"))
      return "option " + quoteText(longName(optopt)) + " requires an argument";
    return "option requires an argument -- " + quoteText(shortName);
  }
  if (optopt == 0) return "unrecognized option " + quoteText(argument);
  // A short option that exists never fails with '?': a long one was given an argument.
  if (const std::string name = longName(optopt); !name.empty())
    return "option " + quoteText(name) + " doesn't allow an argument";
  return "invalid option -- " + quoteText(shortName);
}

}  // namespace

int main(int argc, char* argv[]) {
  // File names are shown as the locale's characters; messages stay in English.
  std::setlocale(LC_CTYPE, "");
  // getopt_long names the program by argv[0] in its messages; the path it was started by
  // would not do.
  std::array<char, sizeof "quorbel-batch"> programName{};
  std::memcpy(programName.data(), "quorbel-batch", programName.size());
  std::vector<char*> arguments = {programName.data()};
  if (argc > 1) arguments.insert(arguments.end(), argv + 1, argv + argc);
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size() - 1);

  // Long options without a short one.
  constexpr int noHeaderOption = 256;
  constexpr int outputHeaderOption = 257;
  static constexpr std::array<option, 12> longOptions = {{
      {"labels", required_argument, nullptr, 'g'},
      {"scores", no_argument, nullptr, 's'},
      {"csv", required_argument, nullptr, 'c'},
      {"delimiter", required_argument, nullptr, 'd'},
      {"no-header", no_argument, nullptr, noHeaderOption},
      {"output-header", required_argument, nullptr, outputHeaderOption},
      {"fold", no_argument, nullptr, 'f'},
      {"first-word", no_argument, nullptr, 'w'},
      {"encoding", required_argument, nullptr, 'e'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  }};
  Settings settings;
  std::string_view delimiter;
  bool delimiterGiven = false;
  std::string_view output;
  std::optional<std::string_view> encoding;
  std::optional<std::string_view> headerList;
  bool fold = false;
  bool firstWord = false;
  // Messages about options quote what was typed, so getopt_long is kept quiet.
  opterr = 0;
  for (int choice = 0; (choice = ::getopt_long(count, arguments.data(), ":g:sc:d:e:fwhV",
                                               longOptions.data(), nullptr)) != -1;) {
    switch (choice) {
      case 'g':
        settings.style.labels = quorbel::defaultLabels;
        quorbel::SetLabels(settings.style.labels, optarg);
        break;
      case 's':
        settings.style.scores = true;
        break;
      case 'c':
        settings.csv = true;
        settings.csvSettings.column = optarg;
        break;
      case 'f':
        fold = true;
        break;
      case 'w':
        firstWord = true;
        break;
      case noHeaderOption:
        settings.csvSettings.header = false;
        break;
      case outputHeaderOption:
        headerList = optarg;
        break;
      case 'd':
        delimiterGiven = true;
        delimiter = optarg;
        break;
      case 'e':
        encoding = optarg;
        break;
      case 'h':
        output = helpText;
        break;
      case 'V':
        output = versionText;
        break;
      default:
        return usageError(
            optionProblem(choice, arguments[static_cast<std::size_t>(optind) - 1], longOptions));
    }
    if (!output.empty()) break;
  }

  StandardOutput standardOutput;
  std::vector<char> outputStorage(writeSize);
  OutputBuffer out(outputStorage, writeStandardOutput, &standardOutput);
  if (!output.empty()) {
    out.append(output);
    return finishOutput(out, standardOutput) ? 0 : writeError(standardOutput);
  }

  if (delimiterGiven) {
    if (!settings.csv) return usageError("option -d (--delimiter) needs -c (--csv)");
    // As cut and sort users write a tab.
    if (delimiter == "\\t" || delimiter == "tab") delimiter = "\t";
    if (delimiter.size() != 1)
      return usageError("the delimiter must be one byte, \\t or tab, not " + quoteText(delimiter));
    if (delimiter[0] == '"' || delimiter[0] == '\r' || delimiter[0] == '\n')
      return usageError("the delimiter cannot be a quote, CR or LF");
    settings.csvSettings.delimiter = delimiter[0];
  }
  settings.csvSettings.delimiterGiven = delimiterGiven;
  settings.naming = quorbel::batch::namingFor(fold, firstWord);
  settings.csvSettings.naming = settings.naming;
  if (!settings.csvSettings.header) {
    if (!settings.csv) return usageError("option --no-header needs -c (--csv)");
    const std::string_view column = settings.csvSettings.column;
    if (column.empty() || column.find_first_not_of("0123456789") != std::string_view::npos ||
        column.find_first_not_of('0') == std::string_view::npos)
      return usageError("with --no-header, the column must be a field number counted from 1, not " +
                        quoteText(column));
  }
  if (headerList) {
    if (!settings.csv) return usageError("option --output-header needs -c (--csv)");
    const auto names = outputHeader(*headerList, settings.style.scores);
    if (!names)
      return usageError(settings.style.scores
                            ? "option --output-header needs three names with -s (--scores), not " +
                                  quoteText(*headerList)
                            : "option --output-header needs one name without -s (--scores), "
                              "not " +
                                  quoteText(*headerList));
    settings.style.header = *names;
  }

  if (encoding) {
    std::optional<Encoding> named = quorbel::batch::namedEncoding(*encoding);
    if (!named) return usageError("unknown encoding " + quoteText(*encoding));
    settings.encoding = std::move(*named);
  }
  if (struct stat status{}; ::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    settings.outputIsFile = true;
    settings.outputDevice = status.st_dev;
    settings.outputInode = status.st_ino;
  }

  const Answers answers = settings.csv
                              ? Answers::forCsv(settings.style, settings.csvSettings.delimiter)
                              : Answers::forLines(settings.style.labels, settings.style.scores);
  std::vector<std::string_view> files(arguments.begin() + optind, arguments.end() - 1);
  if (files.empty()) files.emplace_back("-");

  std::vector<char> inputStorage(readSize);
  int status = 0;
  for (const std::string_view file : files) {
    if (!answerFile(file, settings, answers, inputStorage, out)) status = 1;
    if (out.failed()) return writeError(standardOutput);
  }
  return finishOutput(out, standardOutput) ? status : writeError(standardOutput);
}

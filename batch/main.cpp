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
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "answers.hpp"
#include "csv_annotator.hpp"
#include "line_answerer.hpp"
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

// Large enough that system calls cost little beside the scanning, small enough to stay in the
// second-level cache.
constexpr std::size_t readSize = std::size_t{256} * 1024;
constexpr std::size_t writeSize = std::size_t{256} * 1024;

constexpr std::string_view helpText =
    "Usage: quorbel-batch [-g LIST] [-s] [FILE]...\n"
    "  or:  quorbel-batch -c COLUMN [-d CHAR] [-g LIST] [-s] [FILE]...\n"
    "Answer every line of the FILEs, or every record of a CSV column, with the label that\n"
    "'quorbel -n NAME' prints for that name.\n"
    "\n"
    "  -g, --labels=LIST     labels for male, female and neither, split at commas\n"
    "                        (default: m,w,n)\n"
    "  -s, --scores          add the female and the male score to every answer\n"
    "  -c, --csv=COLUMN      read CSV with a header row; COLUMN is a header as written,\n"
    "                        or else a field number counted from 1\n"
    "  -d, --delimiter=CHAR  the CSV field separator, one byte (default: ,)\n"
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

struct Settings {
  quorbel::Labels labels = quorbel::defaultLabels;
  bool scores = false;
  bool csv = false;
  std::string_view column;
  char delimiter = ',';
};

// Streams the file through a reader (lines or CSV). Returns the read error, or 0.
template <typename Reader>
int readAll(int fd, bool interactive, std::span<char> buffer, Reader& reader, OutputBuffer& out) {
  for (;;) {
    // Someone typing or a pipeline waiting for the answers gets them before the next read.
    if (interactive && !out.flush()) return 0;
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (!reader.feed({buffer.data(), static_cast<std::size_t>(got)}) || out.failed()) return 0;
  }
}

// Answers one file; false when it failed (already said).
bool answerFile(std::string_view path, const Settings& settings, const Answers& answers,
                std::span<char> buffer, OutputBuffer& out) {
  const bool standardInput = path == "-";
  const std::string shown = standardInput ? std::string("standard input") : std::string(path);
  const int fd =
      standardInput ? STDIN_FILENO : ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say(shown + ": " + std::strerror(errno));
    return false;
  }
  struct stat status {};
  const bool interactive = ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode);

  bool ok = true;
  int readError = 0;
  const quorbel::batch::ThreadPolicy policy = quorbel::batch::ThreadPolicy::forThisMachine();
  const bool threaded = policy.threadsFor(!interactive, status.st_size);
  if (!settings.csv) {
    if (threaded) {
      readError = quorbel::batch::answerLinesInParallel(fd, policy, answers, out);
    } else {
      LineAnswerer lines(answers, out);
      readError = readAll(fd, interactive, buffer, lines, out);
      if (readError == 0) lines.finish();
    }
  } else {
    CsvAnnotator annotator(answers, settings.column, settings.delimiter, out);
    if (threaded) {
      readError = quorbel::batch::annotateCsvInParallel(fd, policy, answers, settings.delimiter,
                                                        annotator, out);
    } else {
      readError = readAll(fd, interactive, buffer, annotator, out);
    }
    if (readError == 0 && !out.failed()) {
      const CsvOutcome outcome = annotator.finish();
      std::string column = "'";
      column.append(settings.column).append("'");
      switch (outcome.problem) {
        case CsvProblem::none:
          break;
        case CsvProblem::emptyFile:
          say(shown + ": no header, so no column " + column);
          ok = false;
          break;
        case CsvProblem::noSuchColumn:
          say(shown + ": no column " + column + " in the header (" +
              std::to_string(outcome.headerFields) +
              (outcome.headerFields == 1 ? " field)" : " fields)"));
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
  if (readError != 0) {
    say(shown + ": " + std::strerror(readError));
    ok = false;
  }
  if (!standardInput) ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  // getopt_long names the program by argv[0] in its messages; the path it was started by
  // would not do.
  std::array<char, sizeof "quorbel-batch"> programName{};
  std::memcpy(programName.data(), "quorbel-batch", programName.size());
  std::vector<char*> arguments = {programName.data()};
  if (argc > 1) arguments.insert(arguments.end(), argv + 1, argv + argc);
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size() - 1);

  static constexpr std::array<option, 7> longOptions = {{
      {"labels", required_argument, nullptr, 'g'},
      {"scores", no_argument, nullptr, 's'},
      {"csv", required_argument, nullptr, 'c'},
      {"delimiter", required_argument, nullptr, 'd'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  }};
  Settings settings;
  std::string_view delimiter;
  bool delimiterGiven = false;
  std::string_view output;
  for (int choice = 0; (choice = ::getopt_long(count, arguments.data(), "g:sc:d:hV",
                                               longOptions.data(), nullptr)) != -1;) {
    switch (choice) {
      case 'g':
        settings.labels = quorbel::defaultLabels;
        quorbel::SetLabels(settings.labels, optarg);
        break;
      case 's':
        settings.scores = true;
        break;
      case 'c':
        settings.csv = true;
        settings.column = optarg;
        break;
      case 'd':
        delimiterGiven = true;
        delimiter = optarg;
        break;
      case 'h':
        output = helpText;
        break;
      case 'V':
        output = versionText;
        break;
      default:  // getopt_long has said what is wrong
        return usageError({});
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
    if (delimiter.size() != 1)
      return usageError("the delimiter must be one byte, not '" + std::string(delimiter) + "'");
    if (delimiter[0] == '"' || delimiter[0] == '\r' || delimiter[0] == '\n')
      return usageError("the delimiter cannot be a quote, CR or LF");
    settings.delimiter = delimiter[0];
  }

  const Answers answers =
      settings.csv ? Answers::forCsv(settings.labels, settings.scores, settings.delimiter)
                   : Answers::forLines(settings.labels, settings.scores);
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

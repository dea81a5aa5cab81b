// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/reader/iconv_encoding.hpp"
#include "quorbel/reader/quoting.hpp"

namespace quorbel::batch {

namespace {

// Turns the words of a command line into one CommandLine value: settings to run with, a text to
// print, or a usage error. The option loop mostly records what was typed, and checks that depend
// on several options wait until it ends, so the order of options does not matter to them. The
// first problem found ends the reading through usageError, and nothing is printed or opened here.
// Names, lists and files are kept as views of the argument strings, so those strings must outlive
// the result.
constexpr std::string_view helpText =
    "Usage: quorbel-batch [-e NAME] [--bom] [-fw] [-g LIST] [-s] [FILE]...\n"
    "  or:  quorbel-batch -c COLUMN [-d CHAR] [--no-header] [--output-header LIST]\n"
    "                     [-e NAME] [--bom] [-fw] [-g LIST] [-s] [FILE]...\n"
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
    "                        UTF-8, or UTF-16 for a file that begins with its BOM),\n"
    "                        or auto: by its BOM, else UTF-8 if the whole file is\n"
    "                        well-formed UTF-8, else Windows-1252; the output is UTF-8\n"
    "      --bom             begin each file's output with UTF-8's byte order mark\n"
    "                        (once: a CSV file's own mark is not doubled)\n"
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

// The settings keep their defaults, since a command with this action is not meant to run. The
// problem is owned by the result because callers build it from temporary strings.
CommandLine usageError(std::string problem) {
  CommandLine command;
  command.action = CommandLine::Action::usageError;
  command.problem = std::move(problem);
  return command;
}

// The names of the appended columns, split at commas: as many as there are columns, or none.
std::optional<std::array<std::string_view, 3>> outputHeader(std::string_view list, bool scores) {
  // With scores, "sex,f,m" fills all three names. "sex,f" ends at index 1, where 2 is not 3, and
  // gives nullopt. An empty name between two commas counts as a name.
  std::array<std::string_view, 3> names{};
  const std::size_t wanted = scores ? 3 : 1;
  for (std::size_t index = 0;; ++index) {
    const std::size_t comma = list.find(',');
    // Tested before the store, so a list with too many commas is refused and never writes past the
    // names asked for. Without scores, "a,b" stops here at index 1.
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
  // Looks an option's value up in the same table getopt_long uses, so an abbreviated --lab is
  // reported as --labels. An empty result means that no long option has this value.
  const auto longName = [&](int value) -> std::string {
    for (const option& one : options)
      if (one.name != nullptr && one.val == value) return std::string("--") + one.name;
    return {};
  };
  // For an option that has only a long name, the value does not fit a char. This string is then
  // not used, as the branches for long names return first.
  const std::string shortName(1, static_cast<char>(optopt));
  if (choice == ':') {
    // A missing argument is at the end of the command line: the last word is the option.
    if (argument.starts_with("--"))
      return "option " + quoteText(longName(optopt)) + " requires an argument";
    return "option requires an argument -- " + quoteText(shortName);
  }
  // glibc leaves optopt at 0 for a long option it does not know, so the whole word is quoted
  // instead of a letter.
  if (optopt == 0) return "unrecognized option " + quoteText(argument);
  // A short option that exists never fails with '?': a long one was given an argument.
  if (const std::string name = longName(optopt); !name.empty())
    return "option " + quoteText(name) + " doesn't allow an argument";
  // What remains is a letter that no table entry has, such as x in -x. By contrast, --scores=1
  // leaves 's' in optopt and is reported above under its long name.
  return "invalid option -- " + quoteText(shortName);
}

}  // namespace

// Meant for one call per process: getopt_long keeps its place in the global optind, which is not
// reset here. It reorders the local vector of pointers, so the caller's argv keeps its order.
CommandLine readCommandLine(std::span<char* const> argv) {
  // getopt_long names the program by argv[0] in its messages; the path it was started by
  // would not do.
  std::array<char, sizeof "quorbel-batch"> programName{};
  // The array's size counts the terminating NUL, which is copied too. The array dies with this
  // call, which is harmless because files are taken from optind on, past element 0.
  std::memcpy(programName.data(), "quorbel-batch", programName.size());
  std::vector<char*> arguments = {programName.data()};
  // The test also covers an argv without even a program name, where begin() + 1 would lie past the
  // end.
  if (argv.size() > 1) arguments.insert(arguments.end(), argv.begin() + 1, argv.end());
  // getopt_long expects a null pointer after the last argument, as main's argv has. The count
  // below leaves it out.
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size() - 1);

  // Long options without a short one.
  constexpr int noHeaderOption = 256;
  // Values above 255 cannot be mistaken for a short option's letter in the switch.
  constexpr int outputHeaderOption = 257;
  constexpr int bomOption = 258;
  // Twelve options and the all-zero entry at which getopt_long stops. The null flag pointers make
  // it return the last member, so a long option and its letter reach the same case.
  static constexpr std::array<option, 13> longOptions = {{
      {"labels", required_argument, nullptr, 'g'},
      {"scores", no_argument, nullptr, 's'},
      {"csv", required_argument, nullptr, 'c'},
      {"delimiter", required_argument, nullptr, 'd'},
      {"no-header", no_argument, nullptr, noHeaderOption},
      {"output-header", required_argument, nullptr, outputHeaderOption},
      {"fold", no_argument, nullptr, 'f'},
      {"first-word", no_argument, nullptr, 'w'},
      {"encoding", required_argument, nullptr, 'e'},
      {"bom", no_argument, nullptr, bomOption},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  }};
  CommandLine command;
  Settings& settings = command.settings;
  std::string_view delimiter;
  // Kept apart from the text so that an empty -d '' is refused below instead of passing for no -d
  // at all.
  bool delimiterGiven = false;
  std::string_view output;
  // Resolved only after the loop, so the last -e wins: with -e auto -e latin1, detection stays
  // off.
  std::optional<std::string_view> encoding;
  std::optional<std::string_view> headerList;
  bool fold = false;
  bool firstWord = false;
  // Messages about options quote what was typed, so getopt_long is kept quiet.
  opterr = 0;
  // The leading colon makes a missing argument return ':' instead of '?', which optionProblem
  // relies on to tell the two apart.
  for (int choice = 0; (choice = ::getopt_long(count, arguments.data(), ":g:sc:d:e:fwhV",
                                               longOptions.data(), nullptr)) != -1;) {
    switch (choice) {
      case 'g':
        // Starts from the defaults each time, so a second -g is not laid over the labels of the
        // first.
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
      case bomOption:
        settings.csvSettings.byteOrderMark = true;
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
        // optind already points past the word just taken, hence the minus one. optionProblem uses
        // that word only for long options, because optind may still stand on a cluster of short
        // ones.
        return usageError(
            optionProblem(choice, arguments[static_cast<std::size_t>(optind) - 1], longOptions));
    }
    // The first -h or -V ends the reading: -h -x prints the help, while -x -h is a usage error.
    // Checks after the loop are skipped too, so -d ';' -h needs no -c.
    if (!output.empty()) {
      command.action = CommandLine::Action::print;
      command.text = output;
      return command;
    }
  }

  if (delimiterGiven) {
    if (!settings.csv) return usageError("option -d (--delimiter) needs -c (--csv)");
    // As cut and sort users write a tab.
    if (delimiter == "\\t" || delimiter == "tab") delimiter = "\t";
    // Counts bytes, not characters, so a separator that takes two bytes in UTF-8 is refused, as is
    // an empty one.
    if (delimiter.size() != 1)
      return usageError("the delimiter must be one byte, \\t or tab, not " + quoteText(delimiter));
    // These three bytes mark quoted fields and the ends of records, so none of them can also
    // separate fields.
    if (delimiter[0] == '"' || delimiter[0] == '\r' || delimiter[0] == '\n')
      return usageError("the delimiter cannot be a quote, CR or LF");
    settings.csvSettings.delimiter = delimiter[0];
  }
  settings.csvSettings.delimiterGiven = delimiterGiven;
  settings.naming = namingFor(fold, firstWord);
  settings.csvSettings.naming = settings.naming;
  if (!settings.csvSettings.header) {
    if (!settings.csv) return usageError("option --no-header needs -c (--csv)");
    // Without a header there is no name to look up, so only digits will do. "0" and "00" are
    // refused because counting starts at 1, while "007" passes.
    const std::string_view column = settings.csvSettings.column;
    if (column.empty() || column.find_first_not_of("0123456789") != std::string_view::npos ||
        column.find_first_not_of('0') == std::string_view::npos)
      return usageError("with --no-header, the column must be a field number counted from 1, not " +
                        quoteText(column));
  }
  if (headerList) {
    if (!settings.csv) return usageError("option --output-header needs -c (--csv)");
    // Done after the loop because the number of names depends on -s, which may follow
    // --output-header.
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

  // "auto" is no encoding's name to iconv; in any case, as encodings are named.
  const auto isAuto = [](std::string_view name) {
    // The length is compared first because std::equal takes its count from the name alone and
    // would read past "auto" for a longer one. Folding only A to Z keeps the result independent of
    // the locale.
    return name.size() == 4 && std::equal(name.begin(), name.end(), "auto", [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  if (encoding && isAuto(*encoding)) {
    settings.detect = true;
  } else if (encoding) {
    // Looked up now, so that an unknown name is a usage error before any input is read.
    std::optional<Encoding> named = namedEncoding(*encoding);
    if (!named) return usageError("unknown encoding " + quoteText(*encoding));
    settings.encoding = std::move(*named);
  }
  // getopt_long has moved the options to the front by now: -s a -f b becomes -s -f a b with optind
  // 3, leaving a and b. The end stops short of the null pointer.
  settings.files.assign(arguments.begin() + optind, arguments.end() - 1);
  if (settings.files.empty()) settings.files.emplace_back("-");
  return command;
}

}  // namespace quorbel::batch

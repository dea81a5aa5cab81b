// SPDX-License-Identifier: MIT
#include "answer.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "query.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "utf8_json.hpp"

namespace quorbel::serve {

namespace {

using batch::Naming;

// Turns a request's method, target, Content-Type and body into a Reply. CheckHead settles what the
// head alone decides; Answer runs it again, reads the query into a Settings, then hands GET names,
// JSON, lines or CSV to a function of its own. Each of these finds the scores and writes them with
// appendAnswer, arrays by way of ArrayWriter. prepareTails has to come before the first
// appendAnswer to have an effect, and the Settings must stay where it is, as its tails may point
// into itself.
enum class Route { root, health, unknown };

// The number of pairs with both scores from 0 to maxScore; it is also the index of the one extra
// tail, for a name without scores.
constexpr std::size_t scorePairs = std::size_t{maxScore + 1U} * (maxScore + 1U);

// The path is compared exactly once the query is cut off: "/?name=NAME" is root, while "/health/"
// is unknown. Without a '?' find gives npos, and substr takes the whole target.
Route routeOf(std::string_view target) noexcept {
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/") return Route::root;
  if (path == "/health") return Route::health;
  return Route::unknown;
}

std::string_view queryOf(std::string_view target) noexcept {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

// Reply::allow is a view, so these texts must live as long as the program. CheckHead tests the
// methods in a condition of its own, which has to be kept in step with both lists.
constexpr std::string_view rootMethods = "GET, HEAD, POST, OPTIONS";
constexpr std::string_view healthMethods = "GET, HEAD, OPTIONS";

Reply error(unsigned status, std::string_view message) { return ErrorReply(status, message); }

char lower(char byte) noexcept {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// lowerCase must already be in lower case: only text is converted, and only its ASCII letters.
bool equalsLower(std::string_view text, std::string_view lowerCase) noexcept {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index)
    if (lower(text[index]) != lowerCase[index]) return false;
  return true;
}

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

enum class BodyType { json, lines, csv, unknown, badCharset };

// The media type, and that a charset, when one is given, is UTF-8 (names arrive as bytes and
// are read as UTF-8; any other charset would be misread).
BodyType bodyTypeOf(std::string_view contentType) noexcept {
  const std::size_t semicolon = contentType.find(';');
  const std::string_view type = trim(contentType.substr(0, semicolon));
  BodyType kind = BodyType::unknown;
  if (equalsLower(type, "application/json")) kind = BodyType::json;
  if (equalsLower(type, "text/plain")) kind = BodyType::lines;
  if (equalsLower(type, "text/csv")) kind = BodyType::csv;
  // An unknown type returns before its parameters are read, so it is reported as unknown whatever
  // charset it names.
  if (kind == BodyType::unknown || semicolon == std::string_view::npos) return kind;
  std::string_view rest = contentType.substr(semicolon + 1);
  // Each parameter is looked at in turn. One without '=' or with another name is passed over, and
  // an accepted charset does not end the loop, so a second, foreign one still refuses the body.
  // For text/csv; charset="UTF-8" the parameter is trimmed, split at '=', stripped of its quotes
  // and then matched without regard to case.
  while (!rest.empty()) {
    const std::size_t next = rest.find(';');
    const std::string_view parameter = trim(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    const std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !equalsLower(trim(parameter.substr(0, equals)), "charset"))
      continue;
    std::string_view value = trim(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // US-ASCII passes because its bytes mean the same in UTF-8.
    if (!equalsLower(value, "utf-8") && !equalsLower(value, "us-ascii") &&
        !equalsLower(value, "utf8"))
      return BodyType::badCharset;
  }
  return kind;
}

// The oestrogen score is the outer loop, so a pair lands at oestrogen * (maxScore + 1) +
// testosteron, the index that appendAnswer computes, and the tail without scores follows at
// scorePairs. Changing the order of the loops means changing that index too.
std::vector<std::string> tailsFor(const Labels& labels) {
  std::array<std::string, 3> labelJson;
  for (std::size_t index = 0; index < 3; ++index) AppendJsonString(labelJson[index], labels[index]);
  std::vector<std::string> tails;
  tails.reserve(scorePairs + 1);
  for (unsigned female = 0; female <= maxScore; ++female) {
    for (unsigned male = 0; male <= maxScore; ++male) {
      const Scores scores{static_cast<std::uint8_t>(female), static_cast<std::uint8_t>(male)};
      tails.push_back(
          ", \"gender\": " + labelJson[static_cast<std::size_t>(LabelPosition(scores))] +
          ", \"oestrogen\": " + std::to_string(female) +
          ", \"testosteron\": " + std::to_string(male) + "}");
    }
  }
  tails.emplace_back(R"(, "gender": null, "oestrogen": null, "testosteron": null})");
  return tails;
}

const std::vector<std::string>& defaultTails() {
  // Built at the first call and only read afterwards, so requests on several threads can share it;
  // the language makes the first call initialise it once.
  static const std::vector<std::string> tails = tailsFor(defaultLabels);
  return tails;
}

// The settings that the query gives, for every route that answers names.
struct Settings {
  std::vector<Parameter> parameters;
  std::vector<std::string_view> names;  // GET's
  bool nameArray = false;               // "name[]" given, or "name" more than once
  Labels labels = defaultLabels;
  // What follows the name in each answer object, for every pair of scores and, last, for no
  // scores, rendered once a request: ", \"gender\": ...}".
  // Those of the default labels are rendered once for the process, others for a request of
  // many names (prepareTails); without them, each answer is rendered on its own.
  const std::vector<std::string>* tails = nullptr;
  std::vector<std::string> ownTails;
  std::array<std::string, 3> labelJson;  // each label as a JSON string

  void prepareTails(std::size_t count) {
    // tailsFor renders scorePairs + 1 strings however few the names are, so below 64 names tails
    // stays null and appendAnswer builds each answer itself. With the default labels tails is
    // already set.
    if (tails != nullptr || count < 64) return;
    ownTails = tailsFor(labels);
    // This points into the same object: a copy of the Settings would still refer to the first
    // one's ownTails, so pass it by reference.
    tails = &ownTails;
  }
  bool fold = false;
  std::optional<std::string_view> column;
  std::optional<std::string_view> delimiter;
};

// Returns a Reply only when the query is refused; nullopt means that settings is ready for use.
// When a key is repeated its last value counts, except for names, which add up.
std::optional<Reply> readSettings(std::string_view target, Settings& settings) {
  // parameters is filled completely before the loop takes views of its values, so no later growth
  // of the vector can move what they look at.
  if (!DecodeQuery(queryOf(target), settings.parameters))
    return error(400,
                 "the query holds a bad percent-escape: '%' must be followed by two "
                 "hexadecimal digits");
  std::size_t plainNames = 0;
  for (const Parameter& parameter : settings.parameters) {
    const std::string_view key = parameter.key;
    if (key == "name" || key == "name[]") {
      settings.names.push_back(parameter.value);
      if (key == "name[]") settings.nameArray = true;
      if (key == "name" && ++plainNames > 1) settings.nameArray = true;
    } else if (key == "labels") {
      settings.labels = LabelsFrom(parameter.value);
    } else if (key == "fold") {
      if (parameter.value == "true") {
        settings.fold = true;
      } else if (parameter.value == "false") {
        settings.fold = false;
      } else {
        return error(400, "fold takes true or false");
      }
    } else if (key == "column") {
      settings.column = parameter.value;
    } else if (key == "delimiter") {
      settings.delimiter = parameter.value;
    }
    // Other parameters (an API key meant for a hosted service, say) are ignored.
  }
  for (std::size_t index = 0; index < 3; ++index)
    AppendJsonString(settings.labelJson[index], settings.labels[index]);
  // Labels equal to the defaults, even when the query asked for them, use the tails that all
  // requests share.
  if (settings.labels == defaultLabels) settings.tails = &defaultTails();
  return std::nullopt;
}

// One answer object; `name` is left out when there is none to echo (a CSV record's).
void appendAnswer(std::string& out, const Settings& settings, const std::string_view* name,
                  std::optional<Scores> scores) {
  // Without tails the object is put together piece by piece. Its bytes must match what tailsFor
  // renders, since the number of names can decide which of the two ways is taken.
  if (settings.tails == nullptr) {
    out += '{';
    if (name != nullptr) {
      out += "\"name\": ";
      AppendJsonString(out, *name);
      out += ", ";
    }
    if (!scores) {
      out += R"("gender": null, "oestrogen": null, "testosteron": null})";
      return;
    }
    out += "\"gender\": ";
    out += settings.labelJson[static_cast<std::size_t>(LabelPosition(*scores))];
    out += ", \"oestrogen\": ";
    out += std::to_string(scores->oestrogen);
    out += ", \"testosteron\": ";
    out += std::to_string(scores->testosteron);
    out += '}';
    return;
  }
  // The index follows the order in which tailsFor filled the list: oestrogen 0 with testosteron 2
  // is entry 2, and no scores take the last entry.
  const std::string& tail =
      (*settings
            .tails)[scores ? std::size_t{scores->oestrogen} * (maxScore + 1U) + scores->testosteron
                           : scorePairs];
  if (name == nullptr) {
    out += '{';
    // A tail begins with a comma and a space, to follow a name; without a name these two bytes are
    // skipped.
    out.append(tail, 2);
    return;
  }
  out += "{\"name\": ";
  AppendJsonString(out, *name);
  out += tail;
}

// As `quorbel-batch -s` scores a name, and with -f: an empty name (or, folded, one of white
// space only) has no scores.
std::optional<Scores> scoresOf(std::string_view name, bool fold) noexcept {
  if (fold) {
    // The trimmed name only decides whether there is anything to score; ScoreFoldedName is given
    // the name as it came.
    if (TrimName(name).empty()) return std::nullopt;
    return ScoreFoldedName(name);
  }
  if (name.empty()) return std::nullopt;
  return ScoreName(name);
}

// The scores behind an index of quorbel-batch's answers.
std::optional<Scores> scoresAt(std::size_t index) noexcept {
  if (index == batch::noNameIndex) return std::nullopt;
  // Undoes index = oestrogen * (scoreLimit + 1) + testosteron: the quotient is the first score,
  // the remainder the second. noNameIndex has to be caught before this, or it would be divided
  // into scores like any other index.
  return Scores{static_cast<std::uint8_t>(index / (batch::scoreLimit + 1)),
                static_cast<std::uint8_t>(index % (batch::scoreLimit + 1))};
}

// Collects a JSON array in one string. next() writes the separator and lends the string for one
// answer, so each call must be followed by exactly one appendAnswer. finish() moves the text into
// the reply and has to be the last call; with no answers the body is [] and a line feed.
class ArrayWriter {
 public:
  explicit ArrayWriter(std::size_t expected) {
    // 80 bytes an answer is an estimate that saves regrowth; longer answers still fit, because the
    // string grows.
    body_.reserve(expected * 80 + 4);
    body_ += '[';
  }
  std::string& next() {
    if (!first_) body_ += ", ";
    first_ = false;
    return body_;
  }
  Reply finish() {
    body_ += "]\n";
    Reply reply;
    reply.body = std::move(body_);
    return reply;
  }

 private:
  std::string body_;
  bool first_ = true;
};

Reply tooManyNames(const Limits& limits) {
  return error(413, "more than " + std::to_string(limits.maxNames) + " names in one request");
}

Reply answerGet(Settings& settings, const Limits& limits) {
  if (settings.names.empty()) return error(400, "no name: give ?name=NAME");
  if (settings.names.size() > limits.maxNames) return tooManyNames(limits);
  // Exactly one name is left here: an empty list was refused above, and a second name would have
  // set nameArray.
  if (!settings.nameArray) {
    Reply reply;
    appendAnswer(reply.body, settings, settings.names.data(),
                 scoresOf(settings.names[0], settings.fold));
    reply.body += '\n';
    return reply;
  }
  settings.prepareTails(settings.names.size());
  ArrayWriter writer(settings.names.size());
  for (const std::string_view name : settings.names)
    appendAnswer(writer.next(), settings, &name, scoresOf(name, settings.fold));
  return writer.finish();
}

Reply answerJson(std::string_view body, Settings& settings, const Limits& limits) {
  // Declared beside names and kept until the answers are written, because the views in names may
  // point into it.
  std::string arena;
  std::vector<std::string_view> names;
  const JsonResult result = ReadNameArray(body, limits.maxNames, arena, names);
  if (result.status == JsonStatus::tooMany) return tooManyNames(limits);
  if (result.status == JsonStatus::bad) return error(400, result.message);
  settings.prepareTails(names.size());
  ArrayWriter writer(names.size());
  for (const std::string_view name : names)
    appendAnswer(writer.next(), settings, &name, scoresOf(name, settings.fold));
  return writer.finish();
}

// Lines as quorbel-batch reads them: split at LF, a CR before it belongs to the line end, a
// last line without LF is a line.
Reply answerLines(std::string_view body, Settings& settings, const Limits& limits) {
  const Naming naming = batch::namingFor(settings.fold, false);
  std::size_t lines = 0;
  // The first pass only counts, so that too many names are refused before an answer is built, and
  // the writer knows what to reserve. The text a, LF, b counts 2 lines; a, LF counts 1; an empty
  // body counts none and is answered with an empty array.
  for (std::size_t at = 0; at < body.size(); ++lines) {
    const void* lineFeed = std::memchr(body.data() + at, '\n', body.size() - at);
    at = lineFeed == nullptr
             ? body.size()
             : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - body.data()) + 1;
  }
  if (lines > limits.maxNames) return tooManyNames(limits);
  settings.prepareTails(lines);
  ArrayWriter writer(lines);
  for (std::size_t at = 0; at < body.size();) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = body.substr(at, end - at);
    // After a last line without LF, end is the body's size and at goes one beyond it, which ends
    // the loop.
    at = end + 1;
    std::string_view name = line;
    // Only the echoed name loses its CR; lineAnswerIndex is given the line with it, as Block::run
    // passes its lines.
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    appendAnswer(writer.next(), settings, &name, scoresAt(batch::lineAnswerIndex(naming, line)));
  }
  return writer.finish();
}

// A byte for quorbel-batch's CSV reader to put around its answer fields, which it copies
// after each record: one that the body does not hold, so that the answers are found in what
// the reader writes without reading the CSV a second time. First the bytes that UTF-8 never
// uses, then control bytes.
std::optional<char> markerFor(std::string_view body, char delimiter) noexcept {
  // The index goes through unsigned char, since a plain char can be negative for bytes from 0x80
  // up.
  std::array<bool, 256> present{};
  for (const char byte : body) present[static_cast<unsigned char>(byte)] = true;
  // A body of valid UTF-8 gets 0xFF at the first try, unless that is the delimiter.
  for (unsigned byte = 0xFF; byte >= 0xF5; --byte)
    if (!present[byte] && static_cast<char>(byte) != delimiter) return static_cast<char>(byte);
  for (const unsigned byte : {0xC0U, 0xC1U})
    if (!present[byte] && static_cast<char>(byte) != delimiter) return static_cast<char>(byte);
  for (unsigned byte = 1; byte < 0x20; ++byte)
    if (byte != '\t' && byte != '\n' && byte != '\r' && !present[byte] &&
        static_cast<char>(byte) != delimiter)
      return static_cast<char>(byte);
  return std::nullopt;
}

// The sink that runCsv gives to OutputBuffer, with the string to extend as context. It reports
// success each time, since append either takes the bytes or throws.
bool appendToString(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

struct CsvRun {
  std::string output;
  batch::CsvOutcome outcome;
  bool tookSepLine = false;  // a "sep=X" line chose the delimiter
  char delimiter = ',';
};

CsvRun runCsv(std::string_view body, const batch::CsvStyle& style, const batch::Answers& answers,
              const batch::CsvSettings& settings) {
  CsvRun run;
  run.output.reserve(body.size() + body.size() / 2 + 64);
  // out works in this memory, so it is declared first and destroyed after out.
  std::vector<char> storage(std::size_t{64} * 1024);
  batch::OutputBuffer out(storage, appendToString, &run.output);
  batch::CsvAnnotator annotator(style, answers, settings, out);
  annotator.feed(body);
  run.outcome = annotator.finish();
  // Bytes still held in storage reach run.output only through this flush.
  out.flush();
  // Differing addresses show that the annotator no longer uses the answers it was given. This
  // works only while Answers is handed on by reference, never copied on the way.
  run.tookSepLine = &annotator.answers() != &answers;
  run.delimiter = annotator.delimiter();
  return run;
}

// Takes the word tab, a backslash followed by t, or a single byte; an empty text fails the size
// test and gives nullopt.
std::optional<char> delimiterFrom(std::string_view text) noexcept {
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n') return std::nullopt;
  return text[0];
}

Reply answerCsv(std::string_view body, Settings& settings, const Limits& limits) {
  if (!settings.column || settings.column->empty())
    return error(400, "a CSV body needs ?column=, a header field or a field number");
  char delimiter = ',';
  if (settings.delimiter) {
    const std::optional<char> given = delimiterFrom(*settings.delimiter);
    if (!given) return error(400, "delimiter takes one byte other than a quote, CR or LF, or tab");
    delimiter = *given;
  }
  // Chosen from the whole body before reading starts, so that a marker in the output comes from
  // the answers and never from a copied record. That lets the search below jump over the records.
  const std::optional<char> marker = markerFor(body, delimiter);
  if (!marker) return error(400, "the CSV body holds every control byte; it cannot be read");
  // The reader's answers with empty labels, the scores, and the marker for their delimiter:
  // "MM6M2" after a named record, "MMM" after one without a name.
  const batch::CsvStyle style{{"", "", ""}, true, {"g", "f", "m"}};
  const batch::Answers answers = batch::Answers::forCsv(style, *marker);
  batch::CsvSettings csvSettings;
  csvSettings.column = *settings.column;
  csvSettings.delimiter = delimiter;
  // Passed along because a comma in delimiter could be either the default or the client's choice.
  csvSettings.delimiterGiven = settings.delimiter.has_value();
  csvSettings.naming = batch::namingFor(settings.fold, false);
  CsvRun run = runCsv(body, style, answers, csvSettings);
  if (run.tookSepLine) {
    // The reader made answers of its own for the line's delimiter: read the rest again with
    // that delimiter given, and the marker around the answers.
    const std::size_t lineFeed = body.find('\n');
    // The delimiter of the sep line is itself a byte of the body, so markerFor has already passed
    // it over and the marker cannot be the same byte.
    csvSettings.delimiter = run.delimiter;
    csvSettings.delimiterGiven = true;
    run =
        runCsv(lineFeed == std::string_view::npos ? std::string_view() : body.substr(lineFeed + 1),
               style, answers, csvSettings);
  }
  switch (run.outcome.problem) {
    case batch::CsvProblem::none:
      break;
    case batch::CsvProblem::emptyFile:
      return error(400, "the CSV body has no header record");
    case batch::CsvProblem::noSuchColumn: {
      std::string message = "the CSV header has no column ";
      AppendJsonString(message, *settings.column);
      message += "; its fields are";
      for (const std::string& field : run.outcome.shownFields) {
        message += ' ';
        AppendJsonString(message, field);
      }
      // The reader may list fewer fields than the header has; the dots show that the list was cut.
      if (run.outcome.headerFields > run.outcome.shownFields.size()) message += " ...";
      return error(400, message);
    }
    case batch::CsvProblem::openQuote:
      return error(400,
                   "the CSV body ends inside a quoted field, in the record that begins "
                   "on line " +
                       std::to_string(run.outcome.line));
  }
  const std::string_view output = run.output;
  std::vector<std::optional<Scores>> records;
  records.reserve(body.size() / 8 + 1);
  bool header = true;
  std::size_t at = 0;
  // Reads digits from the given position and moves it past them. It stops at a marker, at the
  // record's line end or at the end of the output.
  const auto number = [&](std::size_t& from) {
    unsigned value = 0;
    while (from < output.size() && output[from] >= '0' && output[from] <= '9')
      value = value * 10 + static_cast<unsigned>(output[from++] - '0');
    return static_cast<std::uint8_t>(value);
  };
  while (true) {
    const void* found = std::memchr(output.data() + at, *marker, output.size() - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - output.data());
    if (header) {  // the header's own three fields: marker, name, three times
      // at is already on the first marker, so the first find returns that same place. After three
      // rounds at is just past the third marker, and the next marker found belongs to a record.
      for (int field = 0; field < 3; ++field) {
        at = output.find(*marker, at) + 1;
      }
      header = false;
      continue;
    }
    // With MM6M2 this lands on the 6: number reads it, one step passes the marker, and number
    // reads the 2. With MMM it lands on the third marker, which means no scores.
    at += 2;  // the empty label's two markers
    if (at < output.size() && output[at] == *marker) {
      records.emplace_back(std::nullopt);
      ++at;
      continue;
    }
    const std::uint8_t female = number(at);
    ++at;
    const std::uint8_t male = number(at);
    records.emplace_back(Scores{female, male});
  }
  // The number of records is known only after the whole CSV has been read, so the limit is applied
  // here.
  if (records.size() > limits.maxNames) return tooManyNames(limits);
  settings.prepareTails(records.size());
  ArrayWriter writer(records.size());
  // Only scores were collected from the output, so no name is echoed, and the client matches
  // answers to records by their order.
  for (const std::optional<Scores>& scores : records)
    appendAnswer(writer.next(), settings, nullptr, scores);
  return writer.finish();
}

}  // namespace

// The message is escaped here, so callers pass plain text. A column name that answerCsv has quoted
// as a JSON string is therefore escaped a second time.
Reply ErrorReply(unsigned status, std::string_view message) {
  Reply reply;
  reply.status = status;
  reply.body = "{\"error\": ";
  AppendJsonString(reply.body, message);
  reply.body += "}\n";
  return reply;
}

// Path, method, size and type are tested in that order, and the first that fails decides: a huge
// POST to an unknown path is a 404. A value does not have to be an error, as OPTIONS gets its
// complete 204 here.
std::optional<Reply> CheckHead(std::string_view method, std::string_view target,
                               std::string_view contentType,
                               std::optional<std::uint64_t> contentLength, const Limits& limits) {
  const Route route = routeOf(target);
  if (route == Route::unknown) return error(404, "no such path; the service answers / and /health");
  const std::string_view allowed = route == Route::root ? rootMethods : healthMethods;
  const bool known = method == "GET" || method == "HEAD" || method == "OPTIONS" ||
                     (method == "POST" && route == Route::root);
  if (!known) {
    Reply reply = error(405, "the method is not allowed here");
    reply.allow = allowed;
    return reply;
  }
  if (method == "OPTIONS") {
    Reply reply;
    reply.status = 204;
    reply.allow = allowed;
    reply.preflight = true;
    return reply;
  }
  // An undeclared length passes this test; Answer calls again with the size of the body that
  // arrived. A body of exactly maxBody bytes is accepted.
  if (contentLength && *contentLength > limits.maxBody)
    return error(413, "the body is larger than " + std::to_string(limits.maxBody) + " bytes");
  if (method == "POST") {
    const BodyType type = bodyTypeOf(contentType);
    if (type == BodyType::unknown)
      return error(415, "the body's Content-Type is not application/json, text/plain or text/csv");
    if (type == BodyType::badCharset) return error(415, "the body's charset is not UTF-8");
  }
  return std::nullopt;
}

Reply Answer(std::string_view method, std::string_view target, std::string_view contentType,
             std::string_view body, const Limits& limits) {
  if (std::optional<Reply> early = CheckHead(method, target, contentType, body.size(), limits))
    return std::move(*early);
  if (routeOf(target) == Route::health) {
    Reply reply;
    reply.body = "{\"status\": \"ok\"}\n";
    return reply;
  }
  Settings settings;
  if (std::optional<Reply> bad = readSettings(target, settings)) return std::move(*bad);
  // CheckHead has answered every method but GET, HEAD and POST, so this branch serves the first
  // two. HEAD gets the same reply as GET, body included.
  if (method != "POST") return answerGet(settings, limits);
  switch (bodyTypeOf(contentType)) {
    case BodyType::json:
      return answerJson(body, settings, limits);
    case BodyType::lines:
      return answerLines(body, settings, limits);
    // Only csv can get here, since CheckHead has refused unknown types and foreign charsets from
    // the same Content-Type.
    default:
      return answerCsv(body, settings, limits);
  }
}

// Returns literals rather than parts of target, so the view outlives the request.
std::string_view LoggedPath(std::string_view target) noexcept {
  switch (routeOf(target)) {
    case Route::root:
      return "/";
    case Route::health:
      return "/health";
    case Route::unknown:
      break;
  }
  return "(other)";
}

}  // namespace quorbel::serve

// SPDX-License-Identifier: MIT
#include "parallel_csv.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "read_block.hpp"
#include "work_queue.hpp"

namespace quorbel::batch {

namespace {

// A stretch of whole records without quotes, answered into an output block of its own. Its
// output may outgrow the block (short records, long labels); the owner answers the rest.
struct Stretch final : Job {
  Stretch(std::size_t blockBytes, const Answers& theAnswers, char theDelimiter,
          std::size_t theNameField)
      : bytes(blockBytes),
        output(2 * blockBytes),
        answers(theAnswers),
        delimiter(theDelimiter),
        nameField(theNameField) {}

  // The input is copied in, so the reading thread can refill its own buffer while this job runs.
  std::vector<char> bytes;
  std::size_t size = 0;  // through the last LF
  std::vector<char> output;
  std::size_t outputSize = 0;
  std::size_t answered = 0;  // bytes of the input whose records are in the output
  std::uint64_t records = 0;
  // Shared by all stretches and only read here, through a const reference; it must outlive the
  // queue's threads.
  const Answers& answers;
  char delimiter;
  std::size_t nameField;

  void run() noexcept override;
  // Does no bounds check: run() makes sure that a whole record fits before its first put.
  void put(std::string_view text) noexcept {
    std::memcpy(output.data() + outputSize, text.data(), text.size());
    outputSize += text.size();
  }
};

// Needs size to end just after an LF, so that memchr always finds one, and input without quotes,
// so that every LF ends a record and every delimiter a field. With name field 1 and ',', the
// record 7,Anna,x sets nameBegin after the first comma and nameEnd at the second, giving Anna.
void Stretch::run() noexcept {
  const char* const begin = bytes.data();
  const char* at = begin;
  const char* const end = begin + size;
  outputSize = 0;
  records = 0;
  while (at < end) {
    const auto* lineEnd =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const bool crlf = lineEnd > at && lineEnd[-1] == '\r';
    const char* const contentEnd = lineEnd - static_cast<int>(crlf);
    const char* nameBegin = nameField == 0 ? at : nullptr;
    const char* nameEnd = nullptr;
    std::size_t field = 0;
    for (const char* byte = at; byte < contentEnd; ++byte) {
      if (*byte != delimiter) continue;
      if (field == nameField) nameEnd = byte;
      if (++field == nameField) nameBegin = byte + 1;
    }
    // The name is the record's last field, so no delimiter closed it. A record with too few fields
    // leaves nameBegin null and gets the answer for no name.
    if (nameBegin != nullptr && nameEnd == nullptr) nameEnd = contentEnd;
    std::string_view answer = answers.noName();
    if (nameBegin != nullptr && nameEnd > nameBegin)
      answer =
          answers.answer(ScoreName({nameBegin, static_cast<std::size_t>(nameEnd - nameBegin)}));
    const auto content = static_cast<std::size_t>(contentEnd - at);
    // The 2 leaves room for CR LF. Stopping before anything of the record is put keeps answered on
    // a record boundary, where the owner can go on.
    if (outputSize + content + answer.size() + 2 > output.size()) break;
    put({at, content});
    put(answer);
    put(crlf ? std::string_view("\r\n") : std::string_view("\n"));
    ++records;
    at = lineEnd + 1;
  }
  answered = static_cast<std::size_t>(at - begin);
}

}  // namespace

// Reads on the calling thread and queues stretches of whole, quote-free records. Everything else
// goes to the annotator, which works in order and writes to the same output, so all queued
// stretches are written before it is fed.
int annotateCsvInParallel(int fd, unsigned threads, std::size_t blockBytes, const Answers& answers,
                          char delimiter, CsvAnnotator& annotator, OutputBuffer& out) {
  // The unfinished record that ends a stretch is carried to the next read when short.
  const std::size_t carryLimit = blockBytes / 4;
  const std::size_t slots = std::size_t{threads} + 2;
  std::vector<std::unique_ptr<Stretch>> stretches;
  std::vector<char> carry;
  carry.reserve(carryLimit);
  std::vector<char> bytes(carryLimit + blockBytes);
  std::size_t queued = 0;
  std::size_t written = 0;
  WorkQueue queue(threads);  // declared after what its jobs use, so that its threads end first

  const auto writeOldest = [&] {
    Stretch& oldest = *stretches[written % slots];
    queue.await(oldest);
    out.append({oldest.output.data(), oldest.outputSize});
    // The annotator did not see these records, so it is told their number before it is fed the
    // ones the stretch had no room for.
    annotator.passRecords(oldest.records);
    if (oldest.answered < oldest.size)
      annotator.feed({oldest.bytes.data() + oldest.answered, oldest.size - oldest.answered});
    ++written;
  };
  const auto writeAll = [&] {
    while (written < queued && !out.failed()) writeOldest();
  };

  int error = 0;
  for (bool ended = false; !ended && !out.failed();) {
    // A read, after the carried start of a record.
    std::copy(carry.begin(), carry.end(), bytes.begin());
    std::size_t size = carry.size();
    carry.clear();
    const BlockRead got = readBlock(fd, std::span(bytes).subspan(size));
    size += got.size;
    ended = got.ended;
    error = got.error;
    const std::string_view read(bytes.data(), size);
    const std::size_t lastLine = read.rfind('\n');
    const std::size_t whole = lastLine == std::string_view::npos ? 0 : lastLine + 1;
    // At a record's start and without a quote, each LF up to the last one surely ends a record. An
    // LF inside a quoted field could not be told apart by a job.
    if (whole > 0 && annotator.atRecordStart() && std::memchr(read.data(), '"', whole) == nullptr) {
      // With every slot taken, the next one to fill is the oldest, so it must be written before
      // its bytes are replaced. Slots are created on first use and then reused in turn.
      if (queued - written == slots) writeOldest();
      if (stretches.size() < slots)
        stretches.push_back(std::make_unique<Stretch>(carryLimit + blockBytes, answers, delimiter,
                                                      annotator.nameField()));
      Stretch& stretch = *stretches[queued % slots];
      std::copy(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(whole),
                stretch.bytes.begin());
      stretch.size = whole;
      queue.push(stretch);
      ++queued;
    } else {
      writeAll();
      annotator.feed(read.substr(0, whole));
    }
    const std::string_view rest = read.substr(whole);
    // A long remainder, the end of input or an open record goes to the annotator instead. Until it
    // is back at a record's start, later reads take that way too.
    if (!ended && rest.size() <= carryLimit && annotator.atRecordStart()) {
      carry.assign(rest.begin(), rest.end());
    } else {
      writeAll();
      annotator.feed(rest);
    }
  }
  writeAll();
  return error;
}

}  // namespace quorbel::batch

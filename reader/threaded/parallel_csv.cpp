// SPDX-License-Identifier: MIT
#include "quorbel/reader/parallel_csv.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "quorbel/reader/csv_record.hpp"
#include "quorbel/reader/read_block.hpp"
#include "quorbel/reader/work_queue.hpp"

namespace quorbel::batch {

namespace {

// A stretch of whole records without quotes, answered into an output block of its own. Its
// output may outgrow the block (short records, long labels); the owner answers the rest.
struct Stretch final : Job {
  Stretch(std::size_t blockBytes, const Answers& theAnswers, char theDelimiter,
          std::size_t theNameField, const RecordShape& theShape, Naming theNaming)
      : bytes(blockBytes),
        output(2 * blockBytes),
        answers(theAnswers),
        delimiter(theDelimiter),
        nameField(theNameField),
        shape(theShape),
        naming(theNaming) {}

  std::vector<char> bytes;
  std::size_t size = 0;  // through the last LF
  std::vector<char> output;
  std::size_t outputSize = 0;
  std::size_t answered = 0;  // bytes of the input whose records are in the output
  std::uint64_t records = 0;
  std::size_t wide = SIZE_MAX;  // the first record wider than the shape, among `records`
  std::size_t wideFields = 0;
  const Answers& answers;
  char delimiter;
  std::size_t nameField;
  RecordShape shape;
  Naming naming;
  bool counting = false;  // its answers, when the owner's output counts them
  AnswerCounts counts{};

  void run() noexcept override;
};

// The stretch's output never reaches its sink: a record that would not fit is left to the owner.
bool outgrown(void* /*context*/, std::string_view /*bytes*/) { return false; }

void Stretch::run() noexcept {
  OutputBuffer out(output, outgrown, nullptr);
  if (counting) {
    counts = {};
    out.countAnswersIn(counts);
  }
  const char* const begin = bytes.data();
  const char* at = begin;
  const char* const end = begin + size;
  records = 0;
  wide = SIZE_MAX;
  withNaming(naming, [&](auto chosen) {
    while (at < end) {
      const auto* lineFeed =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      const PlainRecord record = readPlainRecord<false>(at, lineFeed, delimiter, nameField);
      const std::size_t answer = namedIndexAs<chosen()>(record.name);
      if (plainRecordBytes(answers, record, answer, shape) > out.room()) break;
      if (record.fields > shape.width && wide == SIZE_MAX) [[unlikely]] {
        wide = records;
        wideFields = record.fields;
      }
      writePlainRecord(out, answers, record, answer,
                       bytes.size() - static_cast<std::size_t>(at - begin), shape);
      ++records;
      at = lineFeed + 1;
    }
  });
  outputSize = static_cast<std::size_t>(out.position());
  answered = static_cast<std::size_t>(at - begin);
}

}  // namespace

int annotateCsvInParallel(int fd, const ThreadPolicy& policy, CsvAnnotator& annotator,
                          OutputBuffer& out) {
  const std::size_t carryLimit = policy.csvCarryBytes();
  const std::size_t blockBytes = policy.blockBytes;
  const std::size_t slots = policy.csvStretches();
  std::vector<std::unique_ptr<Stretch>> stretches;
  std::vector<char> carry;
  carry.reserve(carryLimit);
  std::vector<char> bytes(carryLimit + blockBytes);
  std::size_t queued = 0;
  std::size_t written = 0;
  // Declared after what its jobs use, so that its threads end first.
  WorkQueue queue(policy.threads);

  const auto writeOldest = [&] {
    Stretch& oldest = *stretches[written % slots];
    queue.await(oldest);
    out.append({oldest.output.data(), oldest.outputSize});
    out.addAnswerCounts(oldest.counts);
    annotator.passRecords(oldest.records, oldest.wide, oldest.wideFields);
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
    if (whole > 0 && annotator.atRecordStart() && std::memchr(read.data(), '"', whole) == nullptr) {
      if (queued - written == slots) writeOldest();
      if (stretches.size() < slots)
        stretches.push_back(std::make_unique<Stretch>(carryLimit + blockBytes, annotator.answers(),
                                                      annotator.delimiter(), annotator.nameField(),
                                                      annotator.shape(), annotator.naming()));
      Stretch& stretch = *stretches[queued % slots];
      stretch.counting = out.countsAnswers();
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

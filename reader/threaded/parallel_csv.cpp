// SPDX-License-Identifier: MIT
#include "quorbel/reader/parallel_csv.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "quorbel/reader/csv_record.hpp"
#include "quorbel/reader/read_block.hpp"
#include "quorbel/reader/work_queue.hpp"

namespace quorbel::batch {

namespace {

// Where a stretch writes: a block with room for the records it takes and `slack` bytes more,
// for the copies of fixed size. Its position can stay in a register, where an OutputBuffer's
// is stored and loaded again around every copy (the bytes copied might alias it); it never
// needs a sink, since a record that would not fit is left to the owner.
class StretchOutput {
 public:
  static constexpr std::size_t slack = packedBytes;

  StretchOutput(std::span<char> block, AnswerCounts* counts) noexcept
      : next_(block.data()), end_(block.data() + block.size() - slack), counts_(counts) {}

  void append(std::string_view bytes) noexcept {
    std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
  }
  template <std::size_t blockSize>
  void appendBlock(const std::array<char, blockSize>& block, std::size_t size) noexcept {
    static_assert(blockSize <= slack && blockSize >= 16);
    if (size <= 16) {  // a line end, a short answer: half the stores
      std::memcpy(next_, block.data(), 16);
    } else {
      std::memcpy(next_, block.data(), blockSize);
    }
    next_ += size;
  }
  void appendRun(const char* from, std::size_t size, std::size_t readable) noexcept {
    if (size <= slack && readable >= slack) {
      std::memcpy(next_, from, slack);
      next_ += size;
      return;
    }
    append({from, size});
  }
  void countAnswer(std::size_t index) noexcept {
    if (counts_ != nullptr) ++(*counts_)[index];
  }

  // Bytes that can be appended.
  [[nodiscard]] std::size_t room() const noexcept { return static_cast<std::size_t>(end_ - next_); }
  [[nodiscard]] const char* position() const noexcept { return next_; }

 private:
  char* next_;
  char* end_;
  AnswerCounts* counts_;
};

// A stretch of whole records without quotes, read straight into it and answered into an
// output block of its own. Its output may outgrow the block (short records, long labels); the
// owner answers the rest.
struct Stretch final : Job {
  explicit Stretch(std::size_t capacity)
      : bytes(capacity + readPast), output(2 * capacity + StretchOutput::slack) {}

  // findPlainRecord() reads up to a word past a record's LF.
  static constexpr std::size_t readPast = sizeof(std::uint64_t);

  std::vector<char> bytes;
  std::size_t size = 0;  // through the last LF
  std::vector<char> output;
  std::size_t outputSize = 0;
  std::size_t answered = 0;  // bytes of the input whose records are in the output
  std::uint64_t records = 0;
  std::size_t wide = SIZE_MAX;  // the first record wider than the shape, among `records`
  std::size_t wideFields = 0;
  std::uint64_t filled = 0;  // records filled up to the shape's width, among `records`
  std::uint64_t wider = 0;   // and wider than it
  // The reader's, once past the header: set each time the stretch is queued.
  const Answers* answers = nullptr;
  char delimiter = ',';
  std::size_t nameField = 0;
  RecordShape shape;
  Naming naming = Naming::plain;
  bool counting = false;  // its answers, when the owner's output counts them
  AnswerCounts counts{};

  void run() noexcept override;
};

void Stretch::run() noexcept {
  if (counting) counts = {};
  StretchOutput out(output, counting ? &counts : nullptr);
  // Everything the loop reads, in locals: the output's bytes might alias the members.
  const Answers& theAnswers = *answers;
  const char theDelimiter = delimiter;
  const std::size_t theNameField = nameField;
  const RecordShape theShape = shape;
  // Whether a record fits, first without looking its answer up (another table in the cache).
  std::size_t longest = 0;
  for (std::size_t index = 0; index < answerCount; ++index)
    longest = std::max(longest, theAnswers.answerAt(index).size());
  const char* const begin = bytes.data();
  const char* const readableEnd = begin + bytes.size();
  const char* const end = begin + size;
  const char* at = begin;
  std::uint64_t done = 0;
  std::size_t firstWide = SIZE_MAX;
  std::size_t firstWideFields = 0;
  std::uint64_t filledRecords = 0;
  std::uint64_t widerRecords = 0;
  withNaming(naming, [&](auto chosen) {
    while (at < end) {
      const PlainRecord record = findPlainRecord(at, end, theDelimiter, theNameField);
      const std::size_t answer = namedIndexAs<chosen()>(record.name);
      if (record.content.size() + theShape.missing(record.fields) + longest + 2 > out.room() &&
          plainRecordBytes(theAnswers, record, answer, theShape) > out.room())
        break;
      if (record.fields != theShape.width) [[unlikely]] {
        if (record.fields < theShape.width) {
          ++filledRecords;
        } else if (widerRecords++ == 0) {
          firstWide = done;
          firstWideFields = record.fields;
        }
      }
      writePlainRecord(out, theAnswers, record, answer, static_cast<std::size_t>(readableEnd - at),
                       theShape);
      ++done;
      at = record.content.data() + record.content.size() +
           (record.lineEnd == LineEnd::carriageReturnLineFeed ? 2 : 1);
    }
  });
  records = done;
  wide = firstWide;
  wideFields = firstWideFields;
  filled = filledRecords;
  wider = widerRecords;
  outputSize = static_cast<std::size_t>(out.position() - output.data());
  answered = static_cast<std::size_t>(at - begin);
}

}  // namespace

int annotateCsvInParallel(int fd, const ThreadPolicy& policy, CsvAnnotator& annotator,
                          OutputBuffer& out) {
  const std::size_t carryLimit = policy.csvCarryBytes();
  const std::size_t capacity = carryLimit + policy.blockBytes;
  const std::size_t slots = policy.csvStretches();
  std::vector<std::unique_ptr<Stretch>> stretches;
  std::vector<char> carry;
  carry.reserve(carryLimit);
  std::size_t queued = 0;
  std::size_t written = 0;
  // Declared after what its jobs use, so that its threads end first.
  WorkQueue queue(policy.threads);

  const auto writeOldest = [&] {
    Stretch& oldest = *stretches[written % slots];
    queue.await(oldest);
    out.append({oldest.output.data(), oldest.outputSize});
    out.addAnswerCounts(oldest.counts);
    annotator.passRecords(oldest.records, oldest.wide, oldest.wideFields, oldest.filled,
                          oldest.wider);
    if (oldest.answered < oldest.size)
      annotator.feed({oldest.bytes.data() + oldest.answered, oldest.size - oldest.answered});
    ++written;
  };
  const auto writeAll = [&] {
    while (written < queued && !out.failed()) writeOldest();
  };

  int error = 0;
  for (bool ended = false; !ended && !out.failed();) {
    // A read into the next free stretch, after the carried start of a record; the stretch is
    // queued if it holds whole records without quotes, and else read from by the reader.
    if (queued - written == slots) writeOldest();
    if (queued % slots == stretches.size())
      stretches.push_back(std::make_unique<Stretch>(capacity));
    Stretch& stretch = *stretches[queued % slots];
    std::copy(carry.begin(), carry.end(), stretch.bytes.begin());
    std::size_t size = carry.size();
    carry.clear();
    const BlockRead got = readBlock(fd, std::span(stretch.bytes).subspan(size, capacity - size));
    size += got.size;
    ended = got.ended;
    error = got.error;
    const std::string_view read(stretch.bytes.data(), size);
    const std::size_t lastLine = read.rfind('\n');
    const std::size_t whole = lastLine == std::string_view::npos ? 0 : lastLine + 1;
    if (whole > 0 && annotator.atRecordStart() && std::memchr(read.data(), '"', whole) == nullptr) {
      stretch.size = whole;
      stretch.answers = &annotator.answers();
      stretch.delimiter = annotator.delimiter();
      stretch.nameField = annotator.nameField();
      stretch.shape = annotator.shape();
      stretch.naming = annotator.naming();
      stretch.counting = out.countsAnswers();
      queue.push(stretch);
      ++queued;
    } else {
      writeAll();
      annotator.feed(read.substr(0, whole));
    }
    // The stretch only reads its bytes, so the rest can be read beside it.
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

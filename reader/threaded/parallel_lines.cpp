// SPDX-License-Identifier: MIT
#include "quorbel/reader/parallel_lines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/read_block.hpp"
#include "quorbel/reader/work_queue.hpp"

namespace quorbel::batch {

namespace {

static_assert(noNameIndex <= UINT16_MAX, "an answer's index fits 16 bits");

// The most that is carried from one block to the next of a line not yet ended.
constexpr std::size_t carriedBytes = std::max(lineTailBytes, shapedTailBytes);

struct Block final : Job {
  Block(std::size_t blockBytes, Naming theNaming)
      : bytes(carriedBytes + blockBytes), answers(carriedBytes + blockBytes), naming(theNaming) {}

  // Room for the end of the line that the block before left unfinished, then the read bytes.
  std::vector<char> bytes;
  std::size_t size = 0;  // through the last LF
  std::vector<std::uint16_t> answers;
  std::size_t count = 0;
  Naming naming;

  void run() noexcept override;
};

void Block::run() noexcept {
  const char* at = bytes.data();
  const char* const end = at + size;
  std::size_t lines = 0;
  withNaming(naming, [&](auto chosen) {
    while (at < end) {
      const auto* lineEnd =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      answers[lines++] = static_cast<std::uint16_t>(
          lineAnswerIndexAs<chosen()>({at, static_cast<std::size_t>(lineEnd - at)}));
      at = lineEnd + 1;
    }
  });
  count = lines;
}

}  // namespace

int answerLinesInParallel(int fd, const ThreadPolicy& policy, const Answers& answers,
                          OutputBuffer& out, Naming naming) {
  const std::size_t slots = policy.lineBlocks();
  std::vector<std::unique_ptr<Block>> blocks;
  for (std::size_t slot = 0; slot < slots; ++slot)
    blocks.push_back(std::make_unique<Block>(policy.blockBytes, naming));
  WorkQueue queue(policy.threads);  // after the blocks, so that its threads end before them

  // The last bytes of a line not yet ended, or with -f and -w their stand-in.
  std::array<char, carriedBytes> unfinished{};
  ShapedTail shaped(naming);
  std::size_t unfinishedSize = 0;
  bool unfinishedLine = false;  // even when nothing of it is kept (white space, with -f)
  std::size_t filled = 0;
  std::size_t written = 0;
  bool ended = false;
  int error = 0;
  while (!out.failed()) {
    while (!ended && filled - written < slots) {
      Block& block = *blocks[filled % slots];
      std::memcpy(block.bytes.data(), unfinished.data(), unfinishedSize);
      std::size_t size = unfinishedSize;
      const BlockRead got = readBlock(fd, std::span(block.bytes).subspan(size));
      size += got.size;
      ended = got.ended;
      error = got.error;
      const void* lastLine = ::memrchr(block.bytes.data(), '\n', size);
      block.size =
          lastLine == nullptr
              ? 0
              : static_cast<std::size_t>(static_cast<const char*>(lastLine) - block.bytes.data()) +
                    1;
      // A block without a line feed goes on with the line before it.
      unfinishedLine = size > block.size || (block.size == 0 && unfinishedLine);
      if (naming == Naming::plain) {
        unfinishedSize = std::min(size - block.size, lineTailBytes);
        std::memcpy(unfinished.data(), block.bytes.data() + size - unfinishedSize, unfinishedSize);
      } else {
        shaped.clear();
        shaped.add({block.bytes.data() + block.size, size - block.size});
        const std::string_view kept = shaped.view();
        unfinishedSize = kept.size();
        std::memcpy(unfinished.data(), kept.data(), kept.size());
      }
      if (block.size == 0) continue;  // all of it within one line: only its end is kept
      queue.push(block);
      ++filled;
    }
    if (written == filled) break;
    Block& oldest = *blocks[written % slots];
    queue.await(oldest);
    for (std::size_t index = 0; index < oldest.count; ++index)
      appendAnswerAt(out, answers, oldest.answers[index]);
    ++written;
  }
  if (error == 0 && unfinishedLine && !out.failed())
    appendAnswerAt(out, answers, lineAnswerIndex(naming, {unfinished.data(), unfinishedSize}));
  return error;
}

}  // namespace quorbel::batch

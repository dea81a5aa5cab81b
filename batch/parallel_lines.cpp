// SPDX-License-Identifier: MIT
#include "parallel_lines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "line_answerer.hpp"
#include "read_block.hpp"
#include "work_queue.hpp"

namespace quorbel::batch {

namespace {

// Reads a file into a ring of blocks, has jobs score the whole lines of each, and writes the
// answers from the calling thread in the order of reading. A job stores only a small index per
// line, which appendAnswerAt turns into text later. The end of a line cut by a block's edge is
// copied to the front of the next block. The check here lets those indexes be stored in 16 bits.
static_assert(noNameIndex <= UINT16_MAX, "an answer's index fits 16 bits");

struct Block final : Job {
  explicit Block(std::size_t blockBytes)
      : bytes(lineTailBytes + blockBytes), answers(lineTailBytes + blockBytes) {}

  // Room for the end of the line that the block before left unfinished, then the read bytes.
  std::vector<char> bytes;
  std::size_t size = 0;  // through the last LF
  // One entry per input byte, enough even if every line is empty and consists of its LF alone.
  std::vector<std::uint16_t> answers;
  std::size_t count = 0;

  void run() noexcept override;
};

// Relies on size ending just after an LF, so memchr finds one for every line.
void Block::run() noexcept {
  const char* at = bytes.data();
  const char* const end = at + size;
  std::size_t lines = 0;
  while (at < end) {
    const auto* lineEnd =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    answers[lines++] =
        static_cast<std::uint16_t>(lineAnswerIndex({at, static_cast<std::size_t>(lineEnd - at)}));
    at = lineEnd + 1;
  }
  count = lines;
}

}  // namespace

int answerLinesInParallel(int fd, const ThreadPolicy& policy, const Answers& answers,
                          OutputBuffer& out) {
  const std::size_t slots = policy.lineBlocks();
  std::vector<std::unique_ptr<Block>> blocks;
  for (std::size_t slot = 0; slot < slots; ++slot)
    blocks.push_back(std::make_unique<Block>(policy.blockBytes));
  WorkQueue queue(policy.threads);  // after the blocks, so that its threads end before them

  std::array<char, lineTailBytes> unfinished{};  // the last bytes of a line not yet ended
  std::size_t unfinishedSize = 0;
  std::size_t filled = 0;
  std::size_t written = 0;
  bool ended = false;
  int error = 0;
  while (!out.failed()) {
    // The limit keeps a block from being refilled before its answers are written.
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
      // After "Anna\nBe", size is 7 and block.size 5, so "Be" is kept and a next read of "rnd\n"
      // completes Bernd. A longer remainder loses its beginning.
      unfinishedSize = std::min(size - block.size, lineTailBytes);
      std::memcpy(unfinished.data(), block.bytes.data() + size - unfinishedSize, unfinishedSize);
      // filled stays as it is, so the same block takes the next read.
      if (block.size == 0) continue;  // all of it within one line: only its end is kept
      queue.push(block);
      ++filled;
    }
    // Nothing is in flight and the fill loop has added nothing, so the input is used up.
    if (written == filled) break;
    Block& oldest = *blocks[written % slots];
    queue.await(oldest);
    for (std::size_t index = 0; index < oldest.count; ++index)
      appendAnswerAt(out, answers, oldest.answers[index]);
    ++written;
  }
  // A last line without an LF still gets its answer, but not after a read error, when it may be
  // incomplete.
  if (error == 0 && unfinishedSize > 0 && !out.failed())
    appendAnswerAt(out, answers, lineAnswerIndex({unfinished.data(), unfinishedSize}));
  return error;
}

}  // namespace quorbel::batch

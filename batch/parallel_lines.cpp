// SPDX-License-Identifier: MIT
#include "parallel_lines.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "name_tail.hpp"
#include "read_block.hpp"
#include "work_queue.hpp"

namespace quorbel::batch {

namespace {

constexpr unsigned threadLimit = 8;
constexpr std::uint16_t noNameMark = 0xFFFF;

struct Block final : Job {
  explicit Block(std::size_t blockBytes)
      : bytes(nameTailBytes + blockBytes), answers(nameTailBytes + blockBytes) {}

  // Room for the end of the line that the block before left unfinished, then the read bytes.
  std::vector<char> bytes;
  std::size_t size = 0;  // through the last LF
  std::vector<std::uint16_t> answers;
  std::size_t count = 0;

  void run() noexcept override;
};

std::uint16_t answerIndex(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return noNameMark;
  return static_cast<std::uint16_t>(Answers::index(ScoreName(line)));
}

void Block::run() noexcept {
  const char* at = bytes.data();
  const char* const end = at + size;
  std::size_t lines = 0;
  while (at < end) {
    const auto* lineEnd =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    answers[lines++] = answerIndex({at, static_cast<std::size_t>(lineEnd - at)});
    at = lineEnd + 1;
  }
  count = lines;
}

void write(std::uint16_t index, const Answers& answers, OutputBuffer& out) {
  if (index == noNameMark) {
    out.append(answers.noName());
  } else {
    appendAnswerAt(out, answers, index);
  }
}

}  // namespace

unsigned usefulThreads() noexcept {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::clamp(static_cast<unsigned>(CPU_COUNT(&cpus)), 1U, threadLimit);
}

bool worthThreads(long long fileSize, unsigned threads) noexcept {
  return threads > 1 && fileSize >= 4 * static_cast<long long>(parallelBlockBytes);
}

int answerLinesInParallel(int fd, unsigned threads, std::size_t blockBytes, const Answers& answers,
                          OutputBuffer& out) {
  const std::size_t slots = 2 * std::size_t{threads};
  std::vector<std::unique_ptr<Block>> blocks;
  for (std::size_t slot = 0; slot < slots; ++slot)
    blocks.push_back(std::make_unique<Block>(blockBytes));
  WorkQueue queue(threads);  // after the blocks, so that its threads end before them

  std::array<char, nameTailBytes> unfinished{};  // the last bytes of a line not yet ended
  std::size_t unfinishedSize = 0;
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
      unfinishedSize = std::min(size - block.size, nameTailBytes);
      std::memcpy(unfinished.data(), block.bytes.data() + size - unfinishedSize, unfinishedSize);
      if (block.size == 0) continue;  // all of it within one line: only its end is kept
      queue.push(block);
      ++filled;
    }
    if (written == filled) break;
    Block& oldest = *blocks[written % slots];
    queue.await(oldest);
    for (std::size_t index = 0; index < oldest.count; ++index)
      write(oldest.answers[index], answers, out);
    ++written;
  }
  if (error == 0 && unfinishedSize > 0 && !out.failed())
    write(answerIndex({unfinished.data(), unfinishedSize}), answers, out);
  return error;
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
#include "quorbel/reader/parallel_detection.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace quorbel::batch {

namespace {

constexpr std::size_t pieceBytes = std::size_t{256} * 1024;

ssize_t readAt(int fd, char* into, std::size_t size, long long offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// One stretch, [from, to): what its check found.
struct Stretch {
  long long from = 0;
  long long to = 0;
  std::uint64_t lineFeeds = 0;
  std::uint64_t illFormedLine = 0;  // within the stretch, counted from 1
  int error = 0;
};

// Where a stretch that would begin at `at` begins: past the continuation bytes of a character
// that began before (at most three; a fourth is ill-formed wherever it is checked from).
long long characterStart(int fd, long long at, long long size, int& error) {
  std::array<char, 3> bytes{};
  const ssize_t got = readAt(fd, bytes.data(), bytes.size(), at);
  if (got < 0) {
    error = errno;
    return at;
  }
  long long start = at;
  for (ssize_t index = 0; index < got && start < size; ++index, ++start)
    if ((static_cast<unsigned char>(bytes[static_cast<std::size_t>(index)]) & 0xC0U) != 0x80U)
      break;
  return start;
}

}  // namespace

Detection detectFileInParallel(int fd, long long offset, long long size, unsigned threads,
                               int& error) {
  // A mark decides from the first bytes (and so may an ill-formed sequence among them).
  Detection detection;
  EncodingDetector head;
  std::array<char, 3> first{};
  const ssize_t got = readAt(fd, first.data(), first.size(), offset);
  if (got < 0) {
    error = errno;
    return detection;
  }
  if (!head.feed({first.data(), static_cast<std::size_t>(got)})) return head.finish();

  // Stretches that begin at characters' starts and together cover the file.
  threads = std::max(threads, 1U);
  std::vector<Stretch> stretches(threads);
  const long long length = size - offset;
  for (unsigned index = 0; index < threads; ++index) {
    const long long at = offset + length * index / threads;
    stretches[index].from = index == 0 ? offset : characterStart(fd, at, size, error);
    if (index > 0) stretches[index - 1].to = stretches[index].from;
  }
  stretches.back().to = size;
  if (error != 0) return detection;

  // A stretch stops at its first ill-formed sequence, and once one before it has found one.
  std::atomic<unsigned> firstFound{threads};
  const auto check = [&](unsigned index) {
    Stretch& stretch = stretches[index];
    std::vector<char> buffer(pieceBytes);
    Utf8Check utf8;
    for (long long at = stretch.from; at < stretch.to;) {
      if (firstFound.load(std::memory_order_relaxed) < index) return;
      const auto want = static_cast<std::size_t>(
          std::min<long long>(static_cast<long long>(buffer.size()), stretch.to - at));
      const ssize_t read = readAt(fd, buffer.data(), want, at);
      if (read <= 0) {
        stretch.error = read < 0 ? errno : 0;
        break;
      }
      if (!utf8.feed({buffer.data(), static_cast<std::size_t>(read)})) break;
      at += read;
    }
    utf8.finish();  // a character open at the stretch's end is cut by the next's start
    stretch.lineFeeds = utf8.lineFeeds();
    stretch.illFormedLine = utf8.illFormedLine();
    if (stretch.illFormedLine != 0) {
      unsigned seen = firstFound.load();
      while (index < seen && !firstFound.compare_exchange_weak(seen, index)) {
      }
    }
  };
  std::vector<std::thread> running;
  for (unsigned index = 1; index < threads; ++index) running.emplace_back(check, index);
  check(0);
  for (std::thread& thread : running) thread.join();

  std::uint64_t lineFeeds = 0;
  for (const Stretch& stretch : stretches) {
    if (stretch.error != 0) {
      error = stretch.error;
      return detection;
    }
    if (stretch.illFormedLine != 0) {
      detection.kind = Detection::Kind::windows1252;
      detection.notUtf8Line = lineFeeds + stretch.illFormedLine;
      return detection;
    }
    lineFeeds += stretch.lineFeeds;
  }
  return detection;
}

}  // namespace quorbel::batch

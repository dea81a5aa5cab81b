// SPDX-License-Identifier: MIT
// The input layer for the threaded readers, which read a large regular file through a file
// descriptor: for UTF-8, a thread that checks the file beside them (Utf8Watch); for an encoding
// that the portable layer decodes and that can be cut anywhere between characters (single-byte,
// UTF-16), threads that convert it into a pipe the readers read instead (DecodingPump).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "quorbel/reader/input_decoder.hpp"

namespace quorbel::batch {

// Input per conversion job: small, since every block in flight holds up to three times as much
// UTF-8.
inline constexpr std::size_t pumpBlockBytes = std::size_t{64} * 1024;

// Whether DecodingPump takes this decoding.
bool pumpable(const Decoding& decoding) noexcept;

class DecodingPump {
 public:
  struct Outcome {
    DecodeFault fault;
    int readError = 0;  // errno of a failed read, or of a pipe that could not be made
  };

  // Converts fd's bytes, from its offset on, with `threads` threads in all, in reads of
  // `blockBytes`.
  DecodingPump(int fd, const Decoding& decoding, const ByteTable& table, ReadAs reader,
               unsigned threads, std::size_t blockBytes = pumpBlockBytes);
  DecodingPump(const DecodingPump&) = delete;
  DecodingPump& operator=(const DecodingPump&) = delete;
  DecodingPump(DecodingPump&&) = delete;
  DecodingPump& operator=(DecodingPump&&) = delete;
  ~DecodingPump() { finish(); }

  // The UTF-8, to be read to its end (-1 when the pipe could not be made).
  [[nodiscard]] int output() const noexcept { return output_; }

  // The reader is done, at the end or before: stops the threads and says what they met. The
  // text ends before a fault and before a failed read with the last whole line before them.
  Outcome finish() noexcept;

 private:
  void run() noexcept;

  int fd_;
  const Decoding& decoding_;
  const ByteTable& table_;
  ReadAs reader_;
  unsigned threads_;
  std::size_t blockBytes_;
  int output_ = -1;
  int input_ = -1;  // the pipe's end the pump writes
  Outcome outcome_;
  std::thread thread_;
};

// Checks a regular file's UTF-8 from `offset` to `size` on a thread of its own, at the lowest
// priority, so that it takes no time from the readers.
class Utf8Watch {
 public:
  Utf8Watch(int fd, long long offset, long long size);
  Utf8Watch(const Utf8Watch&) = delete;
  Utf8Watch& operator=(const Utf8Watch&) = delete;
  Utf8Watch(Utf8Watch&&) = delete;
  Utf8Watch& operator=(Utf8Watch&&) = delete;
  ~Utf8Watch() { finish(false); }

  // The readers are done. With `complete` (the file was read to its end), checks the rest here
  // and returns the line of the first ill-formed sequence (0: none); else stops and returns 0.
  std::uint64_t finish(bool complete) noexcept;

 private:
  // Checks until the end, a stop (then false, with next_ where to go on) or a failed read.
  bool checkFrom(long long at) noexcept;

  int fd_;
  long long size_;
  Utf8Check check_;
  std::atomic<bool> stop_{false};
  long long next_ = 0;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace quorbel::batch

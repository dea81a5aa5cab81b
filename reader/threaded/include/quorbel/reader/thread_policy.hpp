// SPDX-License-Identifier: MIT
// When quorbel-batch reads a file on several threads, on how many, and in blocks of what size:
// all of it here, so that the program takes it from the machine and the tests fix it.
#pragma once

#include <cstddef>

namespace quorbel::batch {

struct ThreadPolicy {
  // The size of the reads whose lines or records are handed to threads: small enough that every
  // block in flight, with its answers, stays well inside the memory goal.
  static constexpr std::size_t machineBlockBytes = std::size_t{128} * 1024;
  // Past a few threads, the one thread that writes the answers is the limit.
  static constexpr unsigned threadLimit = 8;

  unsigned threads = 1;  // in all, the reading thread included
  std::size_t blockBytes = machineBlockBytes;

  // As many threads as the processors this process may run on, up to threadLimit.
  static ThreadPolicy forThisMachine() noexcept;

  // Only a regular file of four blocks or more is worth the threads; pipes and terminals get
  // their answers as their lines come, on this thread.
  [[nodiscard]] bool threadsFor(bool regularFile, long long fileSize) const noexcept {
    return threads > 1 && regularFile && fileSize >= 4 * static_cast<long long>(blockBytes);
  }

  // Blocks of lines in flight: enough that no thread waits for the writer.
  [[nodiscard]] std::size_t lineBlocks() const noexcept { return 2 * std::size_t{threads}; }
  // Stretches of CSV records in flight: as many, since the writer waits for each in turn
  // (about 0.5 MiB each with their output).
  [[nodiscard]] std::size_t csvStretches() const noexcept { return 2 * std::size_t{threads}; }
  // The unfinished record at the end of a CSV read is carried to the next read when no longer
  // than this; a longer one goes through the CSV reader.
  [[nodiscard]] std::size_t csvCarryBytes() const noexcept { return blockBytes / 4; }
};

}  // namespace quorbel::batch

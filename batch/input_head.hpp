// SPDX-License-Identifier: MIT
// What quorbel-batch reads of a file before its readers: the first bytes, which say whether it
// is text at all (a workbook or an archive is refused), and for -e auto the bytes that decide
// its encoding. A regular file is looked at in place and then read from its start; standard
// input or a pipe cannot be read twice, so what was read of it is kept, in memory up to
// keptMemoryBytes and beyond that in a temporary file, until its encoding is known, and is
// then read first.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "quorbel/reader/encoding_detection.hpp"
#include "quorbel/reader/file_format.hpp"

namespace quorbel::batch {

inline constexpr std::size_t keptMemoryBytes = std::size_t{4} << 20;

// Bytes already read from an input that cannot be read again, to be read before the rest.
class KeptInput {
 public:
  KeptInput() = default;
  KeptInput(const KeptInput&) = delete;
  KeptInput& operator=(const KeptInput&) = delete;
  KeptInput(KeptInput&&) = delete;
  KeptInput& operator=(KeptInput&&) = delete;
  ~KeptInput();

  // The first bytes (all of them while no file is used).
  [[nodiscard]] std::span<const char> bytes() const noexcept { return memory_; }
  // A temporary file, at its start, that holds every kept byte instead (-1: none).
  [[nodiscard]] int file() const noexcept { return file_; }
  // The input ended: nothing more to read from it.
  [[nodiscard]] bool ended() const noexcept { return ended_; }

  // Reads the head of a pipe: until fileFormatOf() decides. Returns the read error, or 0.
  int readHead(int fd);
  [[nodiscard]] FileFormat format() const noexcept { return format_; }

  // Goes on reading until the detection is decided (a mark, an ill-formed sequence or the
  // end). Returns the read error, or 0; `keepError` is set when no temporary file could be
  // made or written.
  int readForDetection(int fd, std::span<char> buffer, int& keepError);
  [[nodiscard]] const Detection& detection() const noexcept { return detection_; }

 private:
  bool keep(std::span<const char> bytes, int& keepError);

  std::vector<char> memory_;
  int file_ = -1;
  bool ended_ = false;
  FileFormat format_ = FileFormat::undecided;
  Detection detection_;
};

// The format of a regular file from its first bytes at `offset`, read in place; `error` is
// set when they cannot be read.
FileFormat regularFileFormat(int fd, long long offset, int& error);

// The detection of a regular file from `offset` to its end, read in place (pieces of
// `buffer`'s size); `error` is set when it cannot be read.
Detection detectRegularFile(int fd, long long offset, std::span<char> buffer, int& error);

}  // namespace quorbel::batch

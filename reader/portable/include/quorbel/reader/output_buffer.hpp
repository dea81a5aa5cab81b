// SPDX-License-Identifier: MIT
// One large output buffer in front of a sink (standard output in the program, a string in the
// fuzzer), so that a run makes few large writes instead of one per answer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace quorbel::batch {

class OutputBuffer {
 public:
  // Takes all the bytes or returns false; a sink that fails is not called again.
  using Sink = bool (*)(void* context, std::string_view bytes);

  OutputBuffer(std::span<char> storage, Sink sink, void* context) noexcept
      : begin_(storage.data()),
        next_(storage.data()),
        end_(storage.data() + storage.size()),
        sink_(sink),
        context_(context) {}

  void append(std::string_view bytes) noexcept {
    if (bytes.size() <= static_cast<std::size_t>(end_ - next_)) {
      std::memcpy(next_, bytes.data(), bytes.size());
      next_ += bytes.size();
      return;
    }
    appendAcross(bytes);
  }

  // Copies a block of fixed size whose first `size` bytes count: no call, no loop.
  template <std::size_t blockSize>
  void appendBlock(const std::array<char, blockSize>& block, std::size_t size) noexcept {
    if (static_cast<std::size_t>(end_ - next_) >= blockSize) {
      std::memcpy(next_, block.data(), blockSize);
      next_ += size;
      return;
    }
    append({block.data(), size});
  }

  // Copies bytes that may be followed by others up to `readable` bytes from their start:
  // a short run goes as one block of fixed size.
  void appendRun(const char* from, std::size_t size, std::size_t readable) noexcept {
    constexpr std::size_t block = 32;
    if (size <= block && readable >= block && static_cast<std::size_t>(end_ - next_) >= block) {
      std::memcpy(next_, from, block);
      next_ += size;
      return;
    }
    append({from, size});
  }

  // Hands everything buffered to the sink; false once the sink has failed.
  bool flush() noexcept;

  [[nodiscard]] bool failed() const noexcept { return failed_; }

  // Bytes that can be appended before the sink is called.
  [[nodiscard]] std::size_t room() const noexcept { return static_cast<std::size_t>(end_ - next_); }

  // Bytes appended so far, flushed or not: a mark for retract().
  [[nodiscard]] std::uint64_t position() const noexcept {
    return flushed_ + static_cast<std::uint64_t>(next_ - begin_);
  }

  // Drops what was appended after the mark, as far as it has not been flushed yet.
  void retract(std::uint64_t mark) noexcept;

  // Counts each answer that the readers write here by its index (Answers::indexOf) in
  // `counts`, which has room for every index, so that a caller can count labels without
  // scoring twice; nothing is counted by default. A withdrawn file's answers stay counted.
  void countAnswersIn(std::span<std::uint64_t> counts) noexcept { counts_ = counts.data(); }
  [[nodiscard]] bool countsAnswers() const noexcept { return counts_ != nullptr; }
  void countAnswer(std::size_t index) noexcept {
    if (counts_ != nullptr) ++counts_[index];
  }
  // Adds counts made elsewhere (another buffer's, whose bytes are appended here).
  void addAnswerCounts(std::span<const std::uint64_t> counts) noexcept {
    if (counts_ == nullptr) return;
    for (std::size_t index = 0; index < counts.size(); ++index) counts_[index] += counts[index];
  }

 private:
  void appendAcross(std::string_view bytes) noexcept;

  char* begin_;
  char* next_;
  char* end_;
  Sink sink_;
  void* context_;
  std::uint64_t flushed_ = 0;
  bool failed_ = false;
  std::uint64_t* counts_ = nullptr;
};

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
#include "quorbel/reader/output_buffer.hpp"

namespace quorbel::batch {

// Rewinds before testing failed_, so once the sink has refused, later bytes are dropped and the
// buffer still has room.
bool OutputBuffer::flush() noexcept {
  const auto size = static_cast<std::size_t>(next_ - begin_);
  next_ = begin_;
  if (failed_) return false;
  if (size == 0) return true;
  flushed_ += size;
  failed_ = !sink_(context_, {begin_, size});
  return !failed_;
}

// Needs bytes at least as long as the room left, which the first copy fills completely.
void OutputBuffer::appendAcross(std::string_view bytes) noexcept {
  const auto room = static_cast<std::size_t>(end_ - next_);
  std::memcpy(next_, bytes.data(), room);
  next_ = end_;
  bytes.remove_prefix(room);
  if (!flush()) return;
  if (bytes.size() >= static_cast<std::size_t>(end_ - begin_)) {
    // Longer than the whole buffer (a huge label): straight through.
    flushed_ += bytes.size();
    failed_ = !sink_(context_, bytes);
    return;
  }
  std::memcpy(next_, bytes.data(), bytes.size());
  next_ += bytes.size();
}

// Marks count from the start of the stream: with flushed_ at 100, mark 130 keeps 30 buffered bytes
// and mark 90 keeps none.
void OutputBuffer::retract(std::uint64_t mark) noexcept {
  next_ = mark >= flushed_ ? begin_ + (mark - flushed_) : begin_;
}

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// The last bytes of a name that arrives in pieces: enough of them for ScoreName to give the
// whole name's scores, so that a line or field of any length is never held whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "quorbel/quorbel.hpp"

namespace quorbel::batch {

// One more than decide: a line's CR, removed only once its line feed comes, may be the last.
inline constexpr std::size_t nameTailBytes = decisiveBytes + 1;

class NameTail {
 public:
  void add(std::string_view piece) noexcept {
    if (piece.size() >= nameTailBytes) {
      std::memcpy(bytes_.data(), piece.data() + piece.size() - nameTailBytes, nameTailBytes);
      size_ = nameTailBytes;
      return;
    }
    if (size_ + piece.size() > bytes_.size()) {
      const std::size_t keep = nameTailBytes - piece.size();
      std::memmove(bytes_.data(), bytes_.data() + size_ - keep, keep);
      size_ = keep;
    }
    std::memcpy(bytes_.data() + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  std::string_view view() const noexcept { return {bytes_.data(), size_}; }
  bool empty() const noexcept { return size_ == 0; }
  void clear() noexcept { size_ = 0; }

 private:
  std::array<char, 2 * nameTailBytes> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace quorbel::batch

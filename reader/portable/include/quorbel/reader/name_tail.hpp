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

// The library says how many of a name's last bytes decide its scores.
inline constexpr std::size_t nameTailBytes = decisiveBytes;

// Keeps at least the last `keptBytes` bytes of what it is given (all of it when shorter).
template <std::size_t keptBytes>
class LastBytes {
 public:
  void add(std::string_view piece) noexcept {
    // An empty piece may have no bytes at all (a null view), which memcpy must not be given.
    if (piece.empty()) return;
    if (piece.size() >= keptBytes) {
      std::memcpy(bytes_.data(), piece.data() + piece.size() - keptBytes, keptBytes);
      size_ = keptBytes;
      return;
    }
    if (size_ + piece.size() > bytes_.size()) {
      const std::size_t keep = keptBytes - piece.size();
      std::memmove(bytes_.data(), bytes_.data() + size_ - keep, keep);
      size_ = keep;
    }
    std::memcpy(bytes_.data() + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), size_}; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  void clear() noexcept { size_ = 0; }

 private:
  std::array<char, 2 * keptBytes> bytes_{};
  std::size_t size_ = 0;
};

using NameTail = LastBytes<nameTailBytes>;

}  // namespace quorbel::batch

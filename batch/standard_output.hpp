// SPDX-License-Identifier: MIT
// Standard output behind one large buffer, and whether it is a regular file (which no input
// may be: reading the answers that are being appended to it would never end).
#pragma once

#include <sys/types.h>

#include <vector>

#include "quorbel/reader/output_buffer.hpp"

namespace quorbel::batch {

class StandardOutput {
 public:
  StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  StandardOutput(StandardOutput&&) = delete;
  StandardOutput& operator=(StandardOutput&&) = delete;
  ~StandardOutput() = default;

  OutputBuffer& buffer() noexcept { return out_; }

  // Flushes and closes standard output; false when the output may be lost (error()).
  bool close();

  // errno of the write or close that failed.
  [[nodiscard]] int error() const noexcept { return error_; }

  // Whether a file that fstat describes so is standard output itself.
  [[nodiscard]] bool is(dev_t device, ino_t inode) const noexcept {
    return isFile_ && device == device_ && inode == inode_;
  }

 private:
  static bool write(void* context, std::string_view bytes);

  std::vector<char> storage_;
  OutputBuffer out_;
  int error_ = 0;
  bool isFile_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace quorbel::batch

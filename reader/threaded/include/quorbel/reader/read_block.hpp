// SPDX-License-Identifier: MIT
// Filling a block from a file, for the threaded readers, which hand out whole blocks.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>

namespace quorbel::batch {

struct BlockRead {
  std::size_t size;  // bytes read
  bool ended;        // the file ended or a read failed before the room was full
  int error;         // errno of the failed read, 0 at the end of the file
};

// Reads until the room is full, the file ends or a read fails (a signal's EINTR is retried).
inline BlockRead readBlock(int fd, std::span<char> room) {
  std::size_t size = 0;
  while (size < room.size()) {
    const ssize_t got = ::read(fd, room.data() + size, room.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {size, true, got < 0 ? errno : 0};
    size += static_cast<std::size_t>(got);
  }
  return {size, false, 0};
}

}  // namespace quorbel::batch

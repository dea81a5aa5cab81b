// SPDX-License-Identifier: MIT
#include "standard_output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace quorbel::batch {

namespace {

// Large enough that system calls cost little beside the scanning, small enough to stay in the
// second-level cache.
constexpr std::size_t writeSize = std::size_t{256} * 1024;

}  // namespace

StandardOutput::StandardOutput() : storage_(writeSize), out_(storage_, write, this) {
  if (struct stat status{}; ::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    isFile_ = true;
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
}

bool StandardOutput::write(void* context, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      static_cast<StandardOutput*>(context)->error_ = written < 0 ? errno : EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A close that fails after output was written means the output may be lost (a full disk on
// NFS, say).
bool StandardOutput::close() {
  if (!out_.flush()) return false;
  if (::close(STDOUT_FILENO) != 0 && !(errno == EBADF && out_.position() == 0)) {
    error_ = errno;
    return false;
  }
  return true;
}

}  // namespace quorbel::batch

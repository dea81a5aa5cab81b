// SPDX-License-Identifier: MIT
#include "input_head.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quorbel::batch {

namespace {

// One read, retried after a signal: the bytes read (0 at the end), or -1 with errno set.
ssize_t readSome(int fd, char* into, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, into, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// pread leaves the descriptor's own offset where it was, so looking at a regular file here does
// not move the place from which it is read later.
ssize_t readAt(int fd, char* into, std::size_t size, long long offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// A write may take only part of the bytes: when 4 of 10 are taken, the next turn offers the other
// 6.
bool writeAll(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// A temporary file that no other process sees and that goes with its descriptor, in TMPDIR as
// sort(1) keeps its own; -1 with errno set when none can be made.
int temporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three errors are how a file system or kernel without O_TMPFILE refuses the flag. ENOENT
  // may also mean that the folder is missing, and then mkostemp fails too.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) return fd;
  std::string pattern = std::string(folder) + "/quorbel-batch.XXXXXX";
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  // Once unlinked, the file has no name, and its data lasts until the descriptor is closed.
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}

}  // namespace

KeptInput::~KeptInput() {
  if (file_ >= 0) ::close(file_);
}

int KeptInput::readHead(int fd) {
  std::array<char, fileFormatHeadBytes> piece{};
  for (;;) {
    // Asked again after each piece, since a pipe may hand over its first bytes a few at a time.
    format_ = fileFormatOf({memory_.data(), memory_.size()}, ended_);
    if (format_ != FileFormat::undecided) return 0;
    const ssize_t got =
        readSome(fd, piece.data(), std::min(piece.size(), fileFormatHeadBytes - memory_.size()));
    if (got < 0) return errno;
    ended_ = got == 0;
    memory_.insert(memory_.end(), piece.data(), piece.data() + got);
  }
}

bool KeptInput::keep(std::span<const char> bytes, int& keepError) {
  // The new bytes count towards the limit of 4194304: with 4194300 held, 4 more stay in memory and
  // 5 move everything to the file. Once the file is open, memory is not used again.
  if (file_ < 0 && memory_.size() + bytes.size() <= keptMemoryBytes) {
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    return true;
  }
  if (file_ < 0) {
    file_ = temporaryFile();
    // What memory holds is written before the new bytes, so that the file keeps the input's order.
    if (file_ < 0 || !writeAll(file_, memory_)) {
      keepError = errno;
      return false;
    }
    // Emptied only after the write has succeeded; from here the file alone holds the kept bytes.
    memory_.clear();
    memory_.shrink_to_fit();
  }
  if (writeAll(file_, bytes)) return true;
  keepError = errno;
  return false;
}

int KeptInput::readForDetection(int fd, std::span<char> buffer, int& keepError) {
  EncodingDetector detector;
  // The detector must see the input from its first byte, and what readHead() took from the pipe
  // cannot be read again.
  bool open = detector.feed({memory_.data(), memory_.size()});
  int error = 0;
  while (open && !ended_) {
    const ssize_t got = readSome(fd, buffer.data(), buffer.size());
    if (got < 0) {
      error = errno;
      break;
    }
    ended_ = got == 0;
    const std::span<const char> bytes = buffer.first(static_cast<std::size_t>(got));
    // A failure here shows only in keepError: the return value is 0 and detection_ stays as it
    // was.
    if (!keep(bytes, keepError)) return 0;
    open = detector.feed({bytes.data(), bytes.size()});
  }
  detection_ = detector.finish();
  // Writing left the offset at the file's end, while file() promises a descriptor at its start.
  if (file_ >= 0 && ::lseek(file_, 0, SEEK_SET) != 0) keepError = errno;
  return error;
}

FileFormat regularFileFormat(int fd, long long offset, int& error) {
  std::array<char, fileFormatHeadBytes> head{};
  std::size_t size = 0;
  for (;;) {
    const ssize_t got =
        readAt(fd, head.data() + size, head.size() - size, offset + static_cast<long long>(size));
    if (got < 0) {
      error = errno;
      // The format means nothing after a read error, so callers look at `error` first.
      return FileFormat::text;
    }
    size += static_cast<std::size_t>(got);
    const FileFormat format = fileFormatOf({head.data(), size}, got == 0);
    if (format != FileFormat::undecided) return format;
  }
}

Detection detectRegularFile(int fd, long long offset, std::span<char> buffer, int& error) {
  EncodingDetector detector;
  for (;;) {
    const ssize_t got = readAt(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0 || !detector.feed({buffer.data(), static_cast<std::size_t>(got)})) break;
    offset += got;
  }
  // Also reached after a read error, with a result drawn from the bytes read until then.
  return detector.finish();
}

}  // namespace quorbel::batch

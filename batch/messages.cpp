// SPDX-License-Identifier: MIT
#include "messages.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorbel::batch {

namespace {

// A failed write is dropped without a word, as standard error is itself where failures are told.
void writeError(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void say(std::string_view what) {
  std::string line = "quorbel-batch: ";
  // The whole line is built first, so that one write can carry it.
  line.append(what).append("\n");
  writeError(line);
}

void say(const std::vector<Diagnostic>& diagnostics) {
  for (const Diagnostic& diagnostic : diagnostics) say(formatDiagnostic(diagnostic));
}

int sayUsageError(std::string_view what) {
  // With no problem text, only the hint is printed.
  if (!what.empty()) say(what);
  writeError("Try 'quorbel-batch --help' for more information.\n");
  return 2;
}

int sayWriteError(int error) {
  say(std::string("write error: ") + std::strerror(error));
  // main() exits with this value; a usage error gives 2 instead.
  return 1;
}

}  // namespace quorbel::batch

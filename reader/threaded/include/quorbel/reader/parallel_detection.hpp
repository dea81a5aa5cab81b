// SPDX-License-Identifier: MIT
// The detection of a large regular file's encoding (-e auto) on several threads: after a look
// for a byte order mark, stretches of the file are checked for well-formed UTF-8 at once, each
// from a character's start, so that the whole file costs a fraction of one pass.
#pragma once

#include "quorbel/reader/encoding_detection.hpp"

namespace quorbel::batch {

// The detection of fd's bytes from `offset` to `size` (what detectEncoding() says of them),
// with `threads` threads; `error` is set (errno) when a read fails.
Detection detectFileInParallel(int fd, long long offset, long long size, unsigned threads,
                               int& error);

}  // namespace quorbel::batch

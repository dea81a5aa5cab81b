// SPDX-License-Identifier: MIT
// Line mode over a large regular file with several threads: blocks of whole lines are scored
// in parallel, and this thread writes their answers in input order.
#pragma once

#include "answers.hpp"
#include "output_buffer.hpp"

namespace quorbel::batch {

// The threads worth starting on this machine: the processors this process may run on, up to a
// few (past them the single writing thread is the limit).
unsigned usefulThreads() noexcept;

// Whether a file of this size is worth the threads.
bool worthThreads(long long fileSize, unsigned threads) noexcept;

// Answers every line read from fd, exactly as LineAnswerer does, with `threads` threads in all,
// this one included. Returns the read error, or 0.
int answerLinesInParallel(int fd, unsigned threads, const Answers& answers, OutputBuffer& out);

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// Line mode over a large regular file with several threads: blocks of whole lines are scored
// in parallel, and this thread writes their answers in input order.
#pragma once

#include <cstddef>

#include "answers.hpp"
#include "output_buffer.hpp"

namespace quorbel::batch {

// The size of the reads whose lines or records are handed to threads: small enough that every
// block in flight, with its answers, stays well inside the memory goal.
inline constexpr std::size_t parallelBlockBytes = std::size_t{128} * 1024;

// The threads worth starting on this machine: the processors this process may run on, up to a
// few (past them the single writing thread is the limit).
unsigned usefulThreads() noexcept;

// Whether a file of this size is worth the threads.
bool worthThreads(long long fileSize, unsigned threads) noexcept;

// Answers every line read from fd, exactly as LineAnswerer does, with `threads` threads in all,
// this one included, in reads of `blockBytes`. Returns the read error, or 0.
int answerLinesInParallel(int fd, unsigned threads, std::size_t blockBytes, const Answers& answers,
                          OutputBuffer& out);

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// Line mode over a large regular file with several threads: blocks of whole lines are scored
// in parallel, and this thread writes their answers in input order.
#pragma once

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/thread_policy.hpp"

namespace quorbel::batch {

// Answers every line read from fd, exactly as LineAnswerer does, on the policy's threads (this
// one included) in reads of its block size, the names taken as `naming` says. Returns the read
// error, or 0.
int answerLinesInParallel(int fd, const ThreadPolicy& policy, const Answers& answers,
                          OutputBuffer& out, Naming naming = Naming::plain);

}  // namespace quorbel::batch

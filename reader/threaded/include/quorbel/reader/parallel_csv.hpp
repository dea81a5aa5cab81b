// SPDX-License-Identifier: MIT
// CSV over a large regular file with several threads: stretches of whole records without any
// quote are answered in parallel, and everything else by the CSV reader in this thread, all
// written in input order.
#pragma once

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/csv_annotator.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "quorbel/reader/thread_policy.hpp"

namespace quorbel::batch {

// Streams the file through the reader as CsvAnnotator::feed would, answering quote-free
// stretches on the policy's threads (this one included), with the reader's answers, delimiter
// and record shape once it is past the header, in reads of its block size; the caller then
// calls finish(). Returns the read error, or 0.
int annotateCsvInParallel(int fd, const ThreadPolicy& policy, CsvAnnotator& annotator,
                          OutputBuffer& out);

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// quorbel-batch's messages on standard error, "quorbel-batch: what", as GNU tools write them.
#pragma once

#include <string_view>
#include <vector>

#include "quorbel/reader/diagnostic.hpp"

namespace quorbel::batch {

void say(std::string_view what);

// A file's diagnostics, worded by the reader library, in order.
void say(const std::vector<Diagnostic>& diagnostics);

// A usage error (none for an empty one) and the hint to --help; returns the exit status, 2.
int sayUsageError(std::string_view what);

// Standard output could not be written; returns the exit status, 1.
int sayWriteError(int error);

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// An encoding named as iconv knows it (quorbel-batch's -e): a single-byte one becomes a table
// built once from iconv, UTF-8 and UTF-16 are decoded by the portable layer, and any other is
// converted by iconv itself. The only part of the readers that includes <iconv.h>.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorbel/reader/input_decoder.hpp"

namespace quorbel::batch {

// The encoding that iconv knows by this name (in any case); nullopt when iconv knows none.
std::optional<Encoding> namedEncoding(std::string_view name);

// A converter through iconv from the encoding of this name; null (errno set) when iconv cannot
// open one.
std::unique_ptr<Converter> iconvConverter(const std::string& name);

}  // namespace quorbel::batch

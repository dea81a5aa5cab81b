// SPDX-License-Identifier: MIT
// The JSON that quorbel-serve reads and writes: a strict reader for an array of strings (the
// body of a POST) and the writing of any bytes as a JSON string. Debian's Boost has no JSON
// library, and an array of strings is all the service takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::serve {

// The length of the well-formed UTF-8 sequence that begins at `at`, or, when none begins
// there, the length of the bytes that one U+FFFD replaces (Unicode's "maximal subpart").
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step Utf8StepAt(std::string_view bytes, std::size_t at) noexcept;

// Appends the bytes as a JSON string, quotes included: every ill-formed UTF-8 sequence becomes
// U+FFFD, so that the result is always UTF-8.
void AppendJsonString(std::string& out, std::string_view bytes);

enum class JsonStatus { ok, bad, tooMany };
struct JsonResult {
  JsonStatus status = JsonStatus::ok;
  std::string message;  // for bad: what is wrong and at which byte
};

// Reads a JSON text (RFC 8259, UTF-8, no byte order mark) that must be an array of strings.
// The names are views into `text` or into `arena`, which the reader fills and never lets grow
// past its reserved size. More than `maxNames` strings give tooMany.
JsonResult ReadNameArray(std::string_view text, std::size_t maxNames, std::string& arena,
                         std::vector<std::string_view>& names);

}  // namespace quorbel::serve

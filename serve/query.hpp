// SPDX-License-Identifier: MIT
// A request target's query: its parameters, percent-decoded to bytes ("+" is a space), so that
// a name may hold any byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorbel::serve {

struct Parameter {
  std::string key;
  std::string value;
};

// Splits at "&" and at each piece's first "="; empty pieces are skipped. False, with the
// parameters read so far, at a "%" not followed by two hexadecimal digits.
bool DecodeQuery(std::string_view query, std::vector<Parameter>& parameters);

}  // namespace quorbel::serve

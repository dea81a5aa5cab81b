// SPDX-License-Identifier: MIT
#include "query.hpp"

namespace quorbel::serve {

namespace {

// Splits a raw query on its delimiters first and percent-decodes each key and value afterwards, so
// an encoded "%26" or "%3D" becomes data rather than a separator.
int hexValue(char digit) noexcept {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    if (byte == '+') {
      out += ' ';
    } else if (byte != '%') {
      out += byte;
    } else {
      // Checked before the two reads ahead: a trailing "%4" leaves 2 characters and fails.
      if (text.size() - at < 3) return false;
      const int high = hexValue(text[at + 1]);
      const int low = hexValue(text[at + 2]);
      if (high < 0 || low < 0) return false;
      // "%2F" gives 2 * 16 + 15 = 47, a slash.
      out += static_cast<char>(high * 16 + low);
      at += 2;
    }
  }
  return true;
}

}  // namespace

bool DecodeQuery(std::string_view query, std::vector<Parameter>& parameters) {
  parameters.clear();
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    // Without the npos case, npos + 1 would wrap to 0 and the last piece would be read again
    // forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t equals = piece.find('=');
    Parameter parameter;
    if (!decode(piece.substr(0, equals), parameter.key)) return false;
    // A piece without "=" is all key and keeps an empty value, as "a=" does.
    if (equals != std::string_view::npos && !decode(piece.substr(equals + 1), parameter.value))
      return false;
    parameters.push_back(std::move(parameter));
  }
  return true;
}

}  // namespace quorbel::serve

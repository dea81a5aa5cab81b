// SPDX-License-Identifier: MIT
#include "quorbel/reader/xml_stream.hpp"

namespace quorbel::batch {

namespace {

// Finds attributes in a tag's text and converts between XML's escaped text and plain bytes. The
// attribute search hands back a view of the raw value, its entities still in place;
// decodeXmlValue() turns such text into plain bytes through an XmlTextDecoder. appendXmlEscaped()
// goes the other way, for text to be written out.
constexpr bool isXmlSpace(char byte) noexcept {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

}  // namespace

// Walks the name="value" pairs from the left and stops at the first match, so what follows it is
// not checked. False means absent or malformed alike, with value left untouched.
bool xmlAttribute(std::string_view attributes, std::string_view name,
                  std::string_view& value) noexcept {
  std::size_t at = 0;
  while (at < attributes.size()) {
    while (at < attributes.size() && isXmlSpace(attributes[at])) ++at;
    const std::size_t nameStart = at;
    while (at < attributes.size() && attributes[at] != '=' && !isXmlSpace(attributes[at])) ++at;
    const std::string_view found = attributes.substr(nameStart, at - nameStart);
    while (at < attributes.size() && isXmlSpace(attributes[at])) ++at;
    // A name without a value ends the search: looking for b in a b="1" fails at a.
    if (at >= attributes.size() || attributes[at] != '=') return false;
    ++at;
    while (at < attributes.size() && isXmlSpace(attributes[at])) ++at;
    if (at >= attributes.size()) return false;
    const char quote = attributes[at];
    if (quote != '"' && quote != '\'') return false;
    const std::size_t close = attributes.find(quote, at + 1);
    if (close == std::string_view::npos) return false;
    if (found == name) {
      value = attributes.substr(at + 1, close - at - 1);
      return true;
    }
    // Going on past the closing quote keeps text inside a value from being taken for a name.
    at = close + 1;
  }
  return false;
}

// The entity comes with its first and last bytes, which are dropped unchecked. Returns the bytes
// written to out, 0 if it is refused: &#x41; leaves the digits 41, so 4 * 16 + 1 = 65, one byte,
// A.
std::size_t XmlTextDecoder::decodeEntity(std::string_view entity, char* out) noexcept {
  const std::string_view body = entity.substr(1, entity.size() - 2);
  if (body == "lt") return out[0] = '<', 1;
  if (body == "gt") return out[0] = '>', 1;
  if (body == "amp") return out[0] = '&', 1;
  if (body == "quot") return out[0] = '"', 1;
  if (body == "apos") return out[0] = '\'', 1;
  if (body.size() < 2 || body[0] != '#') return 0;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits, at most FFFFFFFF, cannot overflow code.
  if (digits.empty() || digits.size() > 8) return 0;
  char32_t code = 0;
  for (const char digit : digits) {
    unsigned value = 0;
    if (digit >= '0' && digit <= '9') {
      value = static_cast<unsigned>(digit - '0');
    } else if (hex && digit >= 'a' && digit <= 'f') {
      value = static_cast<unsigned>(digit - 'a' + 10);
    } else if (hex && digit >= 'A' && digit <= 'F') {
      value = static_cast<unsigned>(digit - 'A' + 10);
    } else {
      return 0;
    }
    code = code * (hex ? 16 : 10) + value;
  }
  // XML's characters: no NUL, no surrogate, nothing above U+10FFFF.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return utf8::EncodeAt(code, out);
}

// Appends without clearing, so pieces added before a failure stay in decoded.
bool decodeXmlValue(std::string_view raw, std::string& decoded) {
  XmlTextDecoder decoder;
  decoder.add(raw, [&](std::string_view piece) { decoded.append(piece); });
  return decoder.good();
}

// The text must not view out, whose growth may move its bytes.
void appendXmlEscaped(std::string& out, std::string_view text) {
  for (const char byte : text) {
    switch (byte) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += byte;
    }
  }
}

}  // namespace quorbel::batch

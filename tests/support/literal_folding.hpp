// SPDX-License-Identifier: MIT
// Name folding read literally, as a reference for the library's: the whole name is decoded
// from the front into characters, trimmed, mapped character by character and encoded again.
// The mapping and the white space come from the caller (Unicode's files, or the library's
// tables where only the handling of the bytes is under test).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "literal_scorer.hpp"

namespace literal {

inline constexpr char32_t loneByte = 0xFFFFFFFF;  // the code of a byte outside a sequence

struct Character {
  std::string bytes;
  char32_t code;
};

inline std::vector<Character> characters(const std::string& text) {
  std::vector<Character> found;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t size = characterSize(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    char32_t code = loneByte;
    if (lead < 0x80) {
      code = lead;
    } else if (size > 1) {
      code = lead & (0x7FU >> size);
      for (std::size_t i = 1; i < size; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3FU);
      }
    }
    found.push_back({text.substr(at, size), code});
    at += size;
  }
  return found;
}

inline std::string utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The characters without the white space at both ends.
template <typename IsSpace>
std::vector<Character> trimmed(const std::string& text, IsSpace isSpace) {
  std::vector<Character> all = characters(text);
  std::size_t first = 0;
  std::size_t end = all.size();
  while (first < end && all[first].code != loneByte && isSpace(all[first].code)) ++first;
  while (end > first && all[end - 1].code != loneByte && isSpace(all[end - 1].code)) --end;
  return {all.begin() + static_cast<std::ptrdiff_t>(first),
          all.begin() + static_cast<std::ptrdiff_t>(end)};
}

template <typename IsSpace>
std::string trimName(const std::string& text, IsSpace isSpace) {
  std::string out;
  for (const Character& character : trimmed(text, isSpace)) out += character.bytes;
  return out;
}

template <typename IsSpace>
std::string firstWord(const std::string& text, IsSpace isSpace) {
  std::string out;
  for (const Character& character : trimmed(text, isSpace)) {
    if (character.code != loneByte && isSpace(character.code)) break;
    out += character.bytes;
  }
  return out;
}

// The trimmed name with every character that has a mapping replaced by it.
template <typename Lower, typename IsSpace>
std::string foldName(const std::string& text, Lower lower, IsSpace isSpace) {
  std::string out;
  for (const Character& character : trimmed(text, isSpace)) {
    out += character.code == loneByte ? character.bytes : utf8(lower(character.code));
  }
  return out;
}

}  // namespace literal

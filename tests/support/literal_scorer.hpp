// SPDX-License-Identifier: MIT
// The scoring algorithm read literally, as a reference for the fast scorer: characters are
// decoded from the front, every ending is a new string, and every list is scanned in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ending_tables.hpp"
#include "quorbel/quorbel.hpp"

namespace literal {

struct ByteRange {
  unsigned char low;
  unsigned char high;
};

// The well-formed UTF-8 byte sequences, as Unicode tabulates them.
struct Form {
  ByteRange first;
  std::vector<ByteRange> rest;
};

inline const std::vector<Form>& wellFormed() {
  static const std::vector<Form> forms = {
      {{0x00, 0x7F}, {}},
      {{0xC2, 0xDF}, {{0x80, 0xBF}}},
      {{0xE0, 0xE0}, {{0xA0, 0xBF}, {0x80, 0xBF}}},
      {{0xE1, 0xEC}, {{0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xED, 0xED}, {{0x80, 0x9F}, {0x80, 0xBF}}},
      {{0xEE, 0xEF}, {{0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xF0, 0xF0}, {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xF1, 0xF3}, {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
      {{0xF4, 0xF4}, {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
  };
  return forms;
}

inline bool within(ByteRange range, char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= range.low && value <= range.high;
}

// The length of the character that starts at the offset: a well-formed sequence, else one byte.
inline std::size_t characterSize(const std::string& text, std::size_t at) {
  for (const Form& form : wellFormed()) {
    const std::size_t length = form.rest.size() + 1;
    if (!within(form.first, text[at]) || at + length > text.size()) continue;
    bool matches = true;
    for (std::size_t i = 0; i < form.rest.size(); ++i) {
      matches = matches && within(form.rest[i], text[at + 1 + i]);
    }
    if (matches) return length;
  }
  return 1;
}

// The byte offset at which each character of the text starts.
inline std::vector<std::size_t> characterStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size(); at += characterSize(text, at)) starts.push_back(at);
  return starts;
}

inline std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }

inline std::string endOfString(const std::string& text, std::size_t n) {
  const std::vector<std::size_t> starts = characterStarts(text);
  const std::size_t keep = smaller(n, starts.size());
  return keep == 0 ? std::string() : text.substr(starts[starts.size() - keep]);
}

inline quorbel::Scores scoreName(const std::string& name) {
  std::array<std::uint8_t, quorbel::groupCount> scores{};
  std::uint8_t tally = 0;
  for (std::size_t group = 0; group < quorbel::groupCount; ++group) {
    for (std::size_t k = 1; k <= quorbel::listCount; ++k) {
      const std::string ending = endOfString(name, k);
      for (const std::string_view entry : quorbel::signals[group][k - 1]) {
        if (ending == entry) tally = static_cast<std::uint8_t>(tally + k);
      }
    }
    scores[group] = tally;
    tally = 0;
  }
  return {scores[0], scores[1]};
}

}  // namespace literal

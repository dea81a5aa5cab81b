// SPDX-License-Identifier: MIT
// The UTF-8 check against the library's reading of characters (quorbel/utf8.hpp): the first
// line that holds a byte outside every well-formed sequence, and the line feeds before it, for
// texts of ASCII runs long and short, characters of every length and ill-formed bytes at every
// offset from a block's start, fed whole and in pieces. Built twice: as the reader is, and with
// the SSE2 kernels alone (QUORBEL_READER_SSE2_ONLY), as the page runs them in WebAssembly.
#include "quorbel/reader/utf8_check.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "quorbel/utf8.hpp"
#include "shown_bytes.hpp"

namespace {

struct Checked {
  std::uint64_t illFormedLine = 0;
  std::uint64_t lineFeeds = 0;
};

// Character by character, as the library reads a text: a byte that begins no well-formed
// sequence (or one cut short by the end) is ill-formed.
Checked reference(std::string_view text) {
  Checked checked;
  for (std::size_t at = 0; at < text.size();) {
    const quorbel::utf8::Character character = quorbel::utf8::CharacterAt(text, at);
    if (character.code == quorbel::utf8::loneByte) {
      checked.illFormedLine = checked.lineFeeds + 1;
      return checked;
    }
    checked.lineFeeds += text[at] == '\n' ? 1U : 0U;
    at += character.size;
  }
  return checked;
}

Checked checkedInPieces(std::string_view text, std::size_t piece) {
  quorbel::batch::Utf8Check check;
  for (std::size_t at = 0; at < text.size(); at += piece) check.feed(text.substr(at, piece));
  check.finish();
  return {check.illFormedLine(), check.lineFeeds()};
}

TEST(Utf8Check, AsTheLibraryReadsCharacters) {
  std::mt19937 random(20270103);
  // Well-formed pieces of every length, the edges of the narrowed second bytes, and ill-formed
  // ones: lone continuations, overlong and surrogate forms, leads cut short, bytes that lead
  // nothing.
  static constexpr std::array<std::string_view, 12> wellFormed = {"a",
                                                                  "\n",
                                                                  "é",
                                                                  "ж",
                                                                  "€",
                                                                  "\xE0\xA0\x80",
                                                                  "\xED\x9F\xBF",
                                                                  "😀",
                                                                  "\xF4\x8F\xBF\xBF",
                                                                  "\xF0\x90\x80\x80",
                                                                  "\xC2\x80",
                                                                  "\xDF\xBF"};
  static constexpr std::array<std::string_view, 12> illFormed = {
      "\x80",         "\xBF",         "\xC0\x80",         "\xC1\xBF",
      "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
      "\xF5",         "\xC3",         "\xE2\x82",         "\xF0\x9F\x98"};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t count = random() % 40;
    for (std::size_t index = 0; index < count; ++index) {
      const unsigned kind = random() % 8;
      if (kind < 2) {
        // An ASCII run, past a few blocks of 16 bytes at times, with line feeds.
        std::string run(random() % (kind == 0 ? 200 : 20), 'x');
        for (char& byte : run) byte = random() % 9 == 0 ? '\n' : byte;
        text += run;
      } else {
        text += wellFormed[random() % wellFormed.size()];
      }
    }
    // Most texts hold one ill-formed piece, anywhere; some end inside a character.
    if (round % 4 != 0) {
      const std::size_t at = text.empty() ? 0 : random() % text.size();
      text.insert(at, illFormed[random() % illFormed.size()]);
    } else if (round % 8 == 0) {
      text += "\xF0\x9F";
    }
    const Checked expected = reference(text);
    for (const std::size_t piece :
         {text.size() + 1, std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}}) {
      const Checked got = checkedInPieces(text, piece);
      const std::string what = shown(text) + " in pieces of " + std::to_string(piece);
      ASSERT_EQ(got.illFormedLine, expected.illFormedLine) << what;
      if (expected.illFormedLine == 0) {
        ASSERT_EQ(got.lineFeeds, expected.lineFeeds) << what;
      }
    }
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// The decoding layer in front of the readers: UTF-16 decoded as iconv decodes it, faults and
// all; and lines in other encodings, in pieces and on threads, answered as their UTF-8 is,
// however far their white space runs past the line that is held back.
#include <gtest/gtest.h>

// GCC 12 warns falsely on std::string concatenation at -O3 (its bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/labels.hpp"
#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/decoding_threads.hpp"
#include "quorbel/reader/iconv_encoding.hpp"
#include "quorbel/reader/input_decoder.hpp"
#include "quorbel/reader/line_answerer.hpp"
#include "quorbel/reader/parallel_lines.hpp"
#include "quorbel/reader/thread_policy.hpp"
#include "reader_cases.hpp"
#include "shown_bytes.hpp"
#include "utf_text.hpp"

namespace {

using quorbel::batch::Answers;
using quorbel::batch::DecodeFault;
using quorbel::batch::Encoding;
using quorbel::batch::InputDecoder;
using quorbel::batch::LineAnswerer;
using quorbel::batch::Naming;
using quorbel::batch::ReadAs;

// The callback decode() gives InputDecoder. The context is the string that gathers the output, so
// the string must outlive the decoder, and true is returned for every piece of text.
bool appendText(void* context, std::string_view text) {
  static_cast<std::string*>(context)->append(text);
  return true;
}

// All that a decoding leaves behind, so that two decoders can be compared on their faults as well
// as on their text.
struct Decoded {
  std::string text;
  bool finished = false;
  DecodeFault fault;
};

// Feeds the input in cuts of piece bytes, the last one shorter where substr() runs out. A piece of
// 0 would never advance the loop. The fault is read after finish(), because some faults show only
// at the end of the input, such as half a unit left over.
Decoded decode(const Encoding& encoding, std::string_view input, std::size_t piece,
               ReadAs reader = {}) {
  Decoded decoded;
  InputDecoder decoder(encoding, reader, appendText, &decoded.text);
  for (std::size_t at = 0; at < input.size(); at += piece) decoder.feed(input.substr(at, piece));
  decoded.finished = decoder.finish();
  decoded.fault = decoder.fault();
  return decoded;
}

// Code units of UTF-16 where faults hide: surrogates of both halves, alone and in pairs, line
// feeds, a byte order mark, and characters of one, two and three UTF-8 bytes.
std::string randomUtf16(std::mt19937& random, bool big) {
  static constexpr std::array<unsigned, 14> units = {'A',    '\n',   0x00E9, 0x20AC, 0xFEFF,
                                                     0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF,
                                                     0xD83D, 0xDE00, 0x0000, 0x07FF};
  std::string bytes;
  const std::size_t count = random() % 12;
  for (std::size_t index = 0; index < count; ++index) {
    // Each unit is drawn on its own, so D83D may be followed by DE00 and make a pair, or by a
    // letter or the end and stand alone.
    const unsigned unit = units[random() % units.size()];
    const char high = static_cast<char>(unit >> 8U);
    const char low = static_cast<char>(unit & 0xFFU);
    bytes += big ? std::string{high, low} : std::string{low, high};
  }
  if (random() % 4 == 0) bytes += 'x';  // half a unit at the end
  return bytes;
}

TEST(Decoding, Utf16AsIconvDecodesIt) {
  // The fixed seed gives the same inputs on every run, so a failing one can be met again.
  std::mt19937 random(20270102);
  for (const bool big : {false, true}) {
    const std::string name = big ? "UTF-16BE" : "UTF-16LE";
    const Encoding own = *quorbel::batch::namedEncoding(name);
    // Without this check the test could end up comparing iconv with itself, should the name ever
    // be given a converter in place of the library's own UTF-16 decoding.
    ASSERT_EQ(own.forFile("").kind, quorbel::batch::Decoding::Kind::utf16);
    const Encoding iconv = Encoding::converted(name, name, quorbel::batch::iconvConverter, 2);
    for (int round = 0; round < 4000; ++round) {
      const std::string input = randomUtf16(random, big);
      // A piece longer than the input feeds it in one go, which makes iconv's answer independent
      // of cuts. The own decoder must match it with units split (1 byte) and with cuts that drift
      // through units and pairs (3 bytes).
      const Decoded expected = decode(iconv, input, input.size() + 1);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, input.size() + 1}) {
        const Decoded got = decode(own, input, piece);
        const std::string what =
            name + " " + shown(input) + " in pieces of " + std::to_string(piece);
        EXPECT_EQ(shown(got.text), shown(expected.text)) << what;
        EXPECT_EQ(got.finished, expected.finished) << what;
        EXPECT_EQ(got.fault.kind, expected.fault.kind) << what;
        EXPECT_EQ(got.fault.line, expected.fault.line) << what;
        // Only the first fault.size bytes count; what the array holds beyond them is not compared.
        EXPECT_EQ(shown({reinterpret_cast<const char*>(got.fault.bytes.data()), got.fault.size}),
                  shown({reinterpret_cast<const char*>(expected.fault.bytes.data()),
                         expected.fault.size}))
            << what;
      }
    }
  }
}

std::string encoded(std::string_view text, std::string_view encoding) {
  if (encoding == "ISO-8859-1") return latin1(text);
  return utf16(text, encoding == "UTF-16BE");
}

// Code points below 0x100 are the ones ISO-8859-1 can write, each as one byte. Empty text fits.
bool fitsLatin1(std::string_view text) {
  return std::ranges::all_of(codePoints(text), [](char32_t point) { return point < 0x100; });
}

// Encodes the code points anew in their shortest form and asks whether the same bytes come back.
bool wellFormed(std::string_view text) {
  std::string again;
  for (const char32_t point : codePoints(text)) {
    // Surrogates need a check of their own: D800 would be written below as ED A0 80 and could
    // compare equal to the input, though UTF-8 does not allow it.
    if (point >= 0xD800 && point < 0xE000) return false;
    if (point < 0x80) {
      again += static_cast<char>(point);
    } else if (point < 0x800) {
      again += static_cast<char>(0xC0 | (point >> 6U));
      again += static_cast<char>(0x80 | (point & 0x3FU));
    } else if (point < 0x10000) {
      // U+20AC, for example, gives E0|2, 80|02 and 80|2C, that is E2 82 AC.
      again += static_cast<char>(0xE0 | (point >> 12U));
      again += static_cast<char>(0x80 | ((point >> 6U) & 0x3FU));
      again += static_cast<char>(0x80 | (point & 0x3FU));
    } else {
      again += static_cast<char>(0xF0 | (point >> 18U));
      again += static_cast<char>(0x80 | ((point >> 12U) & 0x3FU));
      again += static_cast<char>(0x80 | ((point >> 6U) & 0x3FU));
      again += static_cast<char>(0x80 | (point & 0x3FU));
    }
  }
  return again == text;
}

// The expected answers: the UTF-8 goes straight to a LineAnswerer in one feed, with no decoder
// between.
std::string answeredLines(const Answers& answers, std::string_view text, Naming naming) {
  Collected got;
  LineAnswerer reader(answers, got.out, naming);
  reader.feed(text);
  reader.finish();
  return got.flushed();
}

// Lets a LineAnswerer stand behind the decoder's plain function pointer and context. It does not
// own the reader, and it hands the reader's result back to the decoder.
struct LineSink {
  LineAnswerer* reader;
  static bool feed(void* context, std::string_view text) {
    return static_cast<LineSink*>(context)->reader->feed(text);
  }
};

TEST(Decoding, LinesAnswerAsTheirUtf8WhateverWhiteSpaceRunsPastTheHeldLine) {
  // Longer than the largest hold below (40), so each run goes past the held line.
  const std::string run(100, ' ');
  std::string text;
  for (const std::string& name : shapedNames())
    if (wellFormed(name)) text += name + "\n";
  // The runs stand after a name, inside one, before one, and around a carriage return and a tab.
  // The one inside matters most: its spaces belong to the name, which is known only once Schmidt
  // arrives. No line feed ends the text.
  text += "ANNA" + run + "\nAnna" + run + "Schmidt\n" + run + "Otto" + run + "\r\n" + "Kirsten" +
          run + "\t" + run;
  const Answers answers = Answers::forLines(quorbel::defaultLabels, false);
  // The last line a name, or white space alone.
  for (const std::string ending : {"", "\n\t"}) {
    // The text grows from round to round: the second keeps the first one's lines and adds a last
    // line of white space alone.
    text += ending + run;
    for (const std::string encoding : {"ISO-8859-1", "UTF-16LE", "UTF-16BE"}) {
      const Encoding decoding = *quorbel::batch::namedEncoding(encoding);
      std::string utf8;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // A line keeps its line feed, so "a\nb" is cut into "a\n" and "b". For ISO-8859-1, lines
        // it cannot write are dropped whole, from the input and the expected answers alike.
        const std::string line = text.substr(at, end == std::string::npos ? end : end + 1 - at);
        if (encoding != "ISO-8859-1" || fitsLatin1(line)) utf8 += line;
        at = end == std::string::npos ? text.size() : end + 1;
      }
      const std::string input = encoded(utf8, encoding);
      for (const Naming naming : namings) {
        // Computed once for all holds and pieces, since neither may change an answer.
        const std::string expected = answeredLines(answers, utf8, naming);
        for (const std::size_t hold : {std::size_t{1}, std::size_t{7}, std::size_t{40}}) {
          const ReadAs reader{true, naming, hold};
          const std::string what =
              encoding + ", " + namingText(naming) + ", lines held to " + std::to_string(hold);
          for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
            Collected got;
            LineAnswerer lines(answers, got.out, naming);
            LineSink sink{&lines};
            InputDecoder decoder(decoding, reader, LineSink::feed, &sink);
            for (std::size_t at = 0; at < input.size(); at += piece)
              decoder.feed(std::string_view(input).substr(at, piece));
            // The decoder is finished before the answerer, because text it still holds back has to
            // reach the answerer first.
            ASSERT_TRUE(decoder.finish()) << what;
            lines.finish();
            EXPECT_EQ(shown(got.flushed()), shown(expected)) << what << ", pieces of " << piece;
          }
          // On threads: the decoding threads' pipe into the threaded line reader.
          const MemoryFile file(input);
          ASSERT_GE(file.fd(), 0);
          const quorbel::batch::Decoding fileDecoding = decoding.forFile("");
          quorbel::batch::DecodingPump pump(file.fd(), fileDecoding, decoding.table(), reader, 2,
                                            9);
          Collected got;
          // The pipe is read to its end before finish() is called: a pipe holds only so much, and
          // its writers wait while it is full.
          EXPECT_EQ(quorbel::batch::answerLinesInParallel(pump.output(), {2, 11}, answers, got.out,
                                                          naming),
                    0);
          const quorbel::batch::DecodingPump::Outcome outcome = pump.finish();
          EXPECT_EQ(outcome.fault.kind, DecodeFault::Kind::none) << what;
          EXPECT_EQ(shown(got.flushed()), shown(expected)) << what << ", on threads";
        }
      }
    }
  }
}

}  // namespace

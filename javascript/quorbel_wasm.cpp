// SPDX-License-Identifier: MIT
// The WebAssembly side of the npm package: the library's answers for a name given as bytes or
// as its last UTF-16 units, and the label list split as the command splits it. The JavaScript
// side (api.js) calls these through the module's exports. The module keeps nothing between
// calls: what it is given and what it gives back beyond a number lie where the caller says.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorbel/fold.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"

#define QUORBEL_EXPORT(name) extern "C" __attribute__((export_name(#name), used))

namespace {

// A string's last six UTF-16 units cover at least six UTF-8 bytes (a unit encodes to one byte or
// more, a surrogate pair to four), so they hold everything that decides its answer.
constexpr std::size_t tailUnits = 6;
static_assert(quorbel::decisiveBytes <= tailUnits);

// The answer in one number: the female score, the male score and the label position, a byte
// each from the lowest.
std::uint32_t packed(quorbel::Scores scores) {
  return std::uint32_t{scores.oestrogen} | std::uint32_t{scores.testosteron} << 8 |
         static_cast<std::uint32_t>(quorbel::LabelPosition(scores)) << 16;
}

std::uint32_t answer(std::string_view name) { return packed(quorbel::ScoreName(name)); }

constexpr bool isHigh(std::uint32_t unit) { return (unit & 0xFC00) == 0xD800; }
constexpr bool isLow(std::uint32_t unit) { return (unit & 0xFC00) == 0xDC00; }

constexpr std::uint32_t pairOf(std::uint32_t high, std::uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace

// The memory past the module's data and stack, where the JavaScript side puts a name's bytes or
// a label list (growing the memory when the list needs it). The module allocates nothing there.
extern "C" char __heap_base;  // NOLINT(bugprone-reserved-identifier): the linker's name
QUORBEL_EXPORT(quorbel_scratch) char* quorbelScratch() { return &__heap_base; }

QUORBEL_EXPORT(quorbel_decisive_bytes) std::size_t quorbelDecisiveBytes() {
  return quorbel::decisiveBytes;
}

// The answer for the `size` bytes at `name`.
QUORBEL_EXPORT(quorbel_answer) std::uint32_t quorbelAnswer(const char* name, std::size_t size) {
  return answer({name, size});
}

// The answer for the `size` bytes at `name` trimmed of white space at both ends and in lower
// case.
QUORBEL_EXPORT(quorbel_answer_folded)
std::uint32_t quorbelAnswerFolded(const char* name, std::size_t size) {
  return packed(quorbel::ScoreFoldedName({name, size}));
}

// The same for a string given as its `count` UTF-16 units at `units`, which become UTF-8 as
// TextEncoder makes it (a lone surrogate is U+FFFD) in the 3 * count + 3 bytes at `bytes` (the
// first three only room for quorbel::utf8::EncodeBefore). Trailing white space of any length may
// come before the characters that decide, so all of it goes in; units are quicker to put there
// than TextEncoder's bytes.
QUORBEL_EXPORT(quorbel_answer_folded_units)
std::uint32_t quorbelAnswerFoldedUnits(const std::uint16_t* units, std::size_t count, char* bytes) {
  char* const end = bytes + 3 + 3 * count;  // three bytes a unit at most, four for a pair of two
  char* out = end;
  for (std::size_t at = count; at > 0;) {
    std::uint32_t c = units[--at];
    if (c < 0x80) {  // the white space after a name, mostly
      *--out = static_cast<char>(c);
      continue;
    }
    if (isLow(c) && at > 0 && isHigh(units[at - 1])) {
      c = pairOf(units[--at], c);
    } else if (isLow(c) || isHigh(c)) {
      c = 0xFFFD;
    }
    out = quorbel::utf8::EncodeBefore(c, out);
  }
  return packed(quorbel::ScoreFoldedName({out, static_cast<std::size_t>(end - out)}));
}

namespace {

// The answer for a string whose last six units hold a surrogate: written backwards on the stack.
// Apart, as few names have one, so that the others take no stack frame.
[[gnu::noinline]] std::uint32_t answerOfSurrogateUnits(std::uint32_t early, std::uint32_t middle,
                                                       std::uint32_t late, std::uint32_t info) {
  const std::array<std::uint32_t, tailUnits> units = {
      early & 0xFFFF, early >> 16, middle & 0xFFFF, middle >> 16, late & 0xFFFF, late >> 16};
  const std::size_t first = tailUnits - (info & 7);
  // Four bytes a unit at most, and room for EncodeBefore's four before the first.
  std::array<char, 4 * tailUnits + 4> bytes{};
  char* const end = bytes.data() + bytes.size();
  char* out = end;
  for (std::size_t at = tailUnits; at > first;) {
    std::uint32_t c = units[--at];
    if (isLow(c) && at > first && isHigh(units[at - 1])) {
      c = pairOf(units[--at], c);
    } else if (isLow(c) && at == first && (info & 8) != 0) {
      // The rest of its pair lies before the six units; its last byte is all that can decide,
      // as the other five units give five bytes or more.
      *--out = static_cast<char>(quorbel::utf8::continuationMark | (c & 0x3F));
      continue;
    } else if (isLow(c) || isHigh(c)) {
      c = 0xFFFD;
    }
    out = quorbel::utf8::EncodeBefore(c, out);
  }
  return answer({out, static_cast<std::size_t>(end - out)});
}

}  // namespace

// The answer for a string from its last six UTF-16 units, two to an argument, the earlier unit
// in the low half: `early` holds the sixth and fifth last, `middle` the fourth and third,
// `late` the second last and the last. `info`'s low three bits say how many units the string
// has up to six (the missing ones are the earliest, and zero), and its bit 3 that the unit
// before the six is a high surrogate. The units become UTF-8 as TextEncoder makes it, where a
// lone surrogate is U+FFFD. Passing units spares copying the string into memory, and the tail's
// last bytes are made in a register, packed as the library reads them (the last byte lowest,
// zeros above a shorter tail), so that nothing goes through memory on the way to the scorer.
QUORBEL_EXPORT(quorbel_answer_units)
std::uint32_t quorbelAnswerUnits(std::uint32_t early, std::uint32_t middle, std::uint32_t late,
                                 std::uint32_t info) {
  if (((early | middle | late) & 0xFF80FF80) == 0) {
    // All ASCII: a byte each, the last unit lowest; missing units are zero, as bytes above a
    // short name are.
    const std::uint64_t ascii = (late >> 16) | (late & 0x7F) << 8 | (middle >> 16) << 16 |
                                (middle & 0x7F) << 24 | std::uint64_t{early >> 16} << 32 |
                                std::uint64_t{early & 0x7F} << 40;
    return packed(quorbel::ScoreLastBytes(ascii));
  }
  const std::array<std::uint32_t, tailUnits> units = {
      early & 0xFFFF, early >> 16, middle & 0xFFFF, middle >> 16, late & 0xFFFF, late >> 16};
  bool surrogates = false;
  for (const std::uint32_t unit : units) surrogates |= (unit & 0xF800) == 0xD800;
  if (surrogates) return answerOfSurrogateUnits(early, middle, late, info);
  // Gathered from the last unit back in a register; a missing unit is zero, which adds a zero
  // byte, as above a short name.
  std::uint64_t last = 0;
  std::size_t size = 0;
  for (std::size_t at = tailUnits; at-- > 0;) {
    const std::uint32_t c = units[at];
    last |= size < sizeof last ? std::uint64_t{quorbel::utf8::Packed(c)} << (8 * size) : 0;
    size += quorbel::utf8::EncodedSize(c);
  }
  return packed(quorbel::ScoreLastBytes(last));
}

namespace {

// Each label's address and size, into out[0..5].
void putLabels(const quorbel::Labels& labels, std::uint32_t* out) {
  for (const std::string_view label : labels) {
    *out++ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(label.data()));
    *out++ = static_cast<std::uint32_t>(label.size());
  }
}

}  // namespace

// The three labels that the `size` bytes of UTF-8 at `list` give, as the command splits a label
// list (the pieces replace the default labels in order), into out[0..5]. A piece's address
// points into the list.
QUORBEL_EXPORT(quorbel_labels)
void quorbelLabels(const char* list, std::size_t size, std::uint32_t* out) {
  quorbel::Labels labels = quorbel::defaultLabels;
  quorbel::SetLabels(labels, {list, size});
  putLabels(labels, out);
}

// The default labels, into out[0..5].
QUORBEL_EXPORT(quorbel_default_labels) void quorbelDefaultLabels(std::uint32_t* out) {
  putLabels(quorbel::defaultLabels, out);
}

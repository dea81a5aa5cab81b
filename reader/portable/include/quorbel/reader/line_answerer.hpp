// SPDX-License-Identifier: MIT
// Line mode of quorbel-batch: one name a line, one answer a line, fed in pieces of any size.
#pragma once

#include <cstddef>
#include <string_view>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/name_tail.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"

namespace quorbel::batch {

// The rule for a line, for this reader and the threaded one: a CR before its LF is part of the
// line end, and an empty name gets an empty answer line. Returns the answer's index.
template <Naming naming>
std::size_t lineAnswerIndexAs(std::string_view line) noexcept {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return namedIndexAs<naming>(line);
}
inline std::size_t lineAnswerIndex(Naming naming, std::string_view line) noexcept {
  return withNaming(naming, [line](auto chosen) { return lineAnswerIndexAs<chosen()>(line); });
}

// What is kept of a line not yet ended: its name's last bytes, and the CR that may still turn
// out to be part of its line end.
inline constexpr std::size_t lineTailBytes = nameTailBytes + 1;
using LineTail = LastBytes<lineTailBytes>;

class LineAnswerer {
 public:
  LineAnswerer(const Answers& answers, OutputBuffer& out, Naming naming = Naming::plain) noexcept
      : answers_(answers), out_(out), naming_(naming), shaped_(naming) {}

  // Answers every line that the bytes complete; keeps the last bytes of an unfinished one.
  // Always wants more.
  bool feed(std::string_view bytes) noexcept;

  // The input has ended: a last line without LF counts as a line.
  void finish() noexcept;

  // A line's answer is final once written.
  [[nodiscard]] static constexpr bool holdsOutput() noexcept { return false; }

 private:
  void answer(std::string_view line) noexcept {
    appendAnswerAt(out_, answers_, lineAnswerIndex(naming_, line));
  }
  // An unfinished line's bytes: its last ones, or with -f and -w their stand-in.
  void keep(std::string_view bytes) noexcept {
    if (naming_ == Naming::plain) {
      unfinished_.add(bytes);
    } else {
      shaped_.add(bytes);
    }
  }
  std::string_view kept() noexcept {
    return naming_ == Naming::plain ? unfinished_.view() : shaped_.view();
  }
  void forget() noexcept {
    unfinished_.clear();
    shaped_.clear();
  }

  const Answers& answers_;
  OutputBuffer& out_;
  Naming naming_;
  LineTail unfinished_;
  ShapedTail shaped_;
  bool pending_ = false;  // an unfinished line has begun (its tail may still be empty of bytes)
};

}  // namespace quorbel::batch

// SPDX-License-Identifier: MIT
// Line mode of quorbel-batch: one name a line, one answer a line, fed in pieces of any size.
#pragma once

#include <string_view>

#include "answers.hpp"
#include "name_tail.hpp"
#include "output_buffer.hpp"

namespace quorbel::batch {

class LineAnswerer {
 public:
  LineAnswerer(const Answers& answers, OutputBuffer& out) noexcept : answers_(answers), out_(out) {}

  // Answers every line that the bytes complete; keeps the last bytes of an unfinished one.
  // Always wants more.
  bool feed(std::string_view bytes) noexcept;

  // The input has ended: a last line without LF counts as a line.
  void finish() noexcept;

 private:
  void answer(std::string_view line) noexcept;

  const Answers& answers_;
  OutputBuffer& out_;
  NameTail unfinished_;
  bool pending_ = false;  // an unfinished line has begun (its tail may still be empty of bytes)
};

}  // namespace quorbel::batch

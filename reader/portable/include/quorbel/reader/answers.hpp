// SPDX-License-Identifier: MIT
// The bytes written for each answer, rendered once per run for every pair of scores (the label
// follows from the pair) and for an empty name, so that answering a name is one look-up and one
// copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/reader/output_buffer.hpp"

namespace quorbel::batch {

inline constexpr std::size_t scoreLimit = maxScore;
inline constexpr std::size_t scorePairs = (scoreLimit + 1) * (scoreLimit + 1);
// The index of an empty name's answer, after those of the score pairs.
inline constexpr std::size_t noNameIndex = scorePairs;
// How many answers there are, by index (see OutputBuffer::countAnswersIn).
inline constexpr std::size_t answerCount = noNameIndex + 1;
using AnswerCounts = std::array<std::uint64_t, answerCount>;

// Answers counted by index, added up by label: male, female, neither (as LabelPosition
// numbers them), then empty names.
std::array<std::uint64_t, 4> labelCounts(const AnswerCounts& counts) noexcept;

// An answer short enough to be copied as a block of fixed size.
inline constexpr std::size_t packedBytes = 32;
struct PackedAnswer {
  std::array<char, packedBytes> bytes;
  std::size_t size;
};

// What the CSV answers hold: the labels, whether the scores follow, and the names of the
// appended columns in the header (the first, or all three with the scores).
struct CsvStyle {
  Labels labels = defaultLabels;
  bool scores = false;
  std::array<std::string_view, 3> header = {"gender", "oestrogen", "testosteron"};
};

// How a sheet's answer cells are written: each value between `open` and `close` (the first
// cell's opening is `first`), written by `text` (escaped as the format needs).
struct CellMarkup {
  std::string_view first;
  std::string_view open;
  std::string_view close;
  void (*text)(std::string& out, std::string_view value);
};

class Answers {
 public:
  // For line mode: "label\n", or "label\tfemale\tmale\n" with scores.
  static Answers forLines(const Labels& labels, bool scores);
  // For CSV: the appended fields, each after the delimiter and quoted where RFC 4180 needs it.
  static Answers forCsv(const CsvStyle& style, char delimiter);
  // For a workbook's sheet: the answer cells (one, or three with the scores), none for an
  // empty name; the header's are the style's header names.
  static Answers forCells(const CsvStyle& style, const CellMarkup& markup);

  static std::size_t index(Scores scores) noexcept {
    return std::size_t{scores.oestrogen} * (scoreLimit + 1) + scores.testosteron;
  }
  // The index of a name's answer: an empty name has none but its line end or empty fields.
  static std::size_t indexOf(std::string_view name) noexcept {
    return name.empty() ? noNameIndex : index(ScoreName(name));
  }
  [[nodiscard]] std::string_view answerAt(std::size_t index) const noexcept {
    return answers_[index];
  }
  // Every answer fits a PackedAnswer (the labels are short).
  [[nodiscard]] bool packed() const noexcept { return packed_; }
  [[nodiscard]] const PackedAnswer& packedAnswerAt(std::size_t index) const noexcept {
    return packedAnswers_[index];
  }
  [[nodiscard]] std::string_view noName() const noexcept { return answers_[noNameIndex]; }
  [[nodiscard]] std::string_view header() const noexcept { return header_; }  // CSV only

 private:
  void pack();

  std::array<std::string, scorePairs + 1> answers_;
  std::array<PackedAnswer, scorePairs + 1> packedAnswers_{};
  bool packed_ = false;
  std::string header_;
};

// The field as RFC 4180 writes it: as it is, or quoted with its quotes doubled when it holds
// the delimiter, a quote, CR or LF.
std::string csvField(std::string_view value, char delimiter);

// Writes the answer with this index (Answers::indexOf): as one fixed block where it is packed.
// Into an OutputBuffer, or any output with the same countAnswer, appendBlock and append (the
// threaded stretches' own).
template <typename Output>
inline void appendAnswerAt(Output& out, const Answers& answers, std::size_t index) noexcept {
  out.countAnswer(index);
  if (answers.packed()) {
    const PackedAnswer& answer = answers.packedAnswerAt(index);
    out.appendBlock(answer.bytes, answer.size);
  } else {
    out.append(answers.answerAt(index));
  }
}

}  // namespace quorbel::batch

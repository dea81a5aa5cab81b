// SPDX-License-Identifier: MIT
// The bytes written for each answer, rendered once per run: per label position, and per pair
// of scores for -s, so that answering a name is two table look-ups and two copies.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "labels.hpp"
#include "quorbel/quorbel.hpp"

namespace quorbel::batch {

// A score adds up ending lengths 1 to 6 at most once each.
inline constexpr std::size_t scoreLimit = 1 + 2 + 3 + 4 + 5 + 6;

class Answers {
 public:
  // For line mode: "label\n", or "label\tfemale\tmale\n" with scores.
  static Answers forLines(const Labels& labels, bool scores);
  // For CSV: the appended fields, each after the delimiter and quoted where RFC 4180 needs it.
  static Answers forCsv(const Labels& labels, bool scores, char delimiter);

  std::string_view label(Scores scores) const noexcept {
    return labels_[static_cast<std::size_t>(LabelPosition(scores))];
  }
  // What follows the label: the scores (when asked for) and, in line mode, the line end.
  std::string_view afterLabel(Scores scores) const noexcept {
    return withScores_ ? afterLabel_[scores.oestrogen * (scoreLimit + 1) + scores.testosteron]
                       : std::string_view(afterLabel_[0]);
  }
  std::string_view noName() const noexcept { return noName_; }  // an empty name
  std::string_view header() const noexcept { return header_; }  // CSV only

 private:
  std::array<std::string, 3> labels_;
  std::array<std::string, (scoreLimit + 1) * (scoreLimit + 1)> afterLabel_;
  std::string noName_;
  std::string header_;
  bool withScores_ = false;
};

// The field as RFC 4180 writes it: as it is, or quoted with its quotes doubled when it holds
// the delimiter, a quote, CR or LF.
std::string csvField(std::string_view value, char delimiter);

}  // namespace quorbel::batch

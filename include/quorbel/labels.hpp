// SPDX-License-Identifier: MIT
// The three answer labels and the splitting of a comma-separated list over them, as the quorbel
// command does it, for every front end that takes a label list.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "quorbel/quorbel.hpp"

namespace quorbel {

// For male, for female, for neither: indexed by LabelPosition.
using Labels = std::array<std::string_view, 3>;

inline constexpr Labels defaultLabels = {"m", "w", "n"};

// Overwrites the labels in order with the comma-separated pieces of the list; labels past the
// last piece keep their values and pieces past the third are ignored. The pieces are views into
// the list.
constexpr void SetLabels(Labels& labels, std::string_view list) noexcept {
  for (std::string_view& label : labels) {
    const std::size_t comma = list.find(',');
    label = list.substr(0, comma);
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// The labels that a list gives, starting from the default ones.
constexpr Labels LabelsFrom(std::string_view list) noexcept {
  Labels labels = defaultLabels;
  SetLabels(labels, list);
  return labels;
}

// The label that the scores choose, from three labels of any kind (texts, or a front end's own
// objects for them) in the order of Labels.
template <typename Label>
const Label& LabelFor(const std::array<Label, 3>& labels, Scores scores) noexcept {
  return labels[static_cast<std::size_t>(LabelPosition(scores))];
}

}  // namespace quorbel

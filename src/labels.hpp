// SPDX-License-Identifier: MIT
// The three answer labels and the splitting of a comma-separated list over them, shared by the
// command and every front end that takes a label list.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorbel {

// For male, for female, for neither: indexed by LabelPosition.
using Labels = std::array<std::string_view, 3>;

inline constexpr Labels defaultLabels = {"m", "w", "n"};

// Overwrites the labels in order with the comma-separated pieces of the list; labels past the
// last piece keep their values and pieces past the third are ignored. The pieces are views into
// the list.
constexpr void setLabels(Labels& labels, std::string_view list) {
  for (std::string_view& label : labels) {
    const std::size_t comma = list.find(',');
    label = list.substr(0, comma);
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace quorbel

// SPDX-License-Identifier: MIT
#include "ending_scorer.hpp"

#include "quorbel/quorbel.hpp"

namespace quorbel {

Scores ScoreName(std::string_view name) noexcept {
  return scoreLastBytes(lastBytes(name), endingTrie.byteClasses);
}

Scores ScoreLastBytes(std::uint64_t last) noexcept {
  return scoreLastBytes(last, endingTrie.byteClasses);
}

// Equal scores give 2, so a name that matches no ending lands there too, with both scores at 0, as
// does a name matched equally.
int LabelPosition(Scores scores) noexcept {
  if (scores.testosteron > scores.oestrogen) return 0;
  if (scores.oestrogen > scores.testosteron) return 1;
  return 2;
}

}  // namespace quorbel

#include "ending_scorer.hpp"

#include <array>
#include <cstdint>

#include "ending_tables.hpp"
#include "quorbel/quorbel.hpp"

namespace quorbel {

std::string_view endOfString(std::string_view text, std::size_t n) noexcept {
  std::size_t start = text.size();
  for (std::size_t count = 0; count < n && start > 0; ++count) {
    start = previousCharacterStart(text, start);
  }
  return text.substr(start);
}

// Each list can match only the ending of its own length, so one walk back over the last six
// characters and one index lookup per ending give the same sums as scanning every list.
Scores ScoreName(std::string_view name) noexcept {
  std::array<std::uint8_t, groupCount + 1> tally{};  // the extra slot takes the misses
  std::size_t start = name.size();
  for (std::size_t k = 1; k <= listCount && start > 0; ++k) {
    start = previousCharacterStart(name, start);
    const std::string_view ending = name.substr(start);
    if (ending.size() > maxEndingBytes) break;  // too long for this list and every later one
    tally[groupOfEnding(packEnding(ending))] += static_cast<std::uint8_t>(k);
  }
  return {tally[0], tally[1]};
}

int LabelPosition(Scores scores) noexcept {
  if (scores.testosteron > scores.oestrogen) return 0;
  if (scores.oestrogen > scores.testosteron) return 1;
  return 2;
}

}  // namespace quorbel

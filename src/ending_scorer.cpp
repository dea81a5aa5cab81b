#include "ending_scorer.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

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

namespace {

// Bytes from `at`, as many as a Word holds, packed as endings are: the last byte lowest.
template <typename Word>
Word loadBytes(const char* at) {
  Word word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    return word;
  } else if constexpr (sizeof word == sizeof(std::uint64_t)) {
    return __builtin_bswap64(word);
  } else {
    return __builtin_bswap32(word);
  }
}

// The name's last eight bytes (all of a shorter name), packed: every ending's bytes are then
// the lowest of them. Whole-word loads, two overlapping ones for shorter names, keep the
// loop over single bytes (and its unpredictable end) to names under four bytes.
std::uint64_t lastBytes(std::string_view name) {
  const std::size_t size = name.size();
  if (size >= 8) return loadBytes<std::uint64_t>(name.data() + size - 8);
  if (size < 4) return packBytes(name);
  const std::uint64_t head = loadBytes<std::uint32_t>(name.data());
  return (head << (8 * (size - 4))) | loadBytes<std::uint32_t>(name.data() + size - 4);
}

}  // namespace

// Each list can match only the ending of its own length, so one walk back over the last six
// characters and one index lookup per ending give the same sums as scanning every list.
Scores ScoreName(std::string_view name) noexcept {
  // One byte of tally per group and one for the misses, in one word that stays in a register
  // (a score is at most 21, so no byte overflows into the next).
  std::uint32_t tally = 0;
  const std::uint64_t last = lastBytes(name);
  std::size_t start = name.size();
  for (std::size_t k = 1; k <= listCount && start > 0; ++k) {
    start = previousCharacterStart(name, start);
    const std::size_t length = name.size() - start;
    if (length > maxEndingBytes) break;  // too long for this list and every later one
    const std::uint64_t bytes = last & ((std::uint64_t{1} << (8 * length)) - 1);
    tally += static_cast<std::uint32_t>(k) << (8 * groupOfEnding(endingKey(bytes, length)));
  }
  return {static_cast<std::uint8_t>(tally), static_cast<std::uint8_t>(tally >> 8)};
}

int LabelPosition(Scores scores) noexcept {
  if (scores.testosteron > scores.oestrogen) return 0;
  if (scores.oestrogen > scores.testosteron) return 1;
  return 2;
}

}  // namespace quorbel

// SPDX-License-Identifier: MIT
#include "quorbel/reader/csv_head.hpp"

#include <array>

namespace quorbel::batch {

namespace {

// The order settles ties: delimiter() keeps the earlier candidate. Positions here are the indexes
// of seen_.
constexpr std::array<char, 4> candidates = {',', ';', '\t', '|'};

}  // namespace

// Recognises a byte order mark, then a "sep=X" line, in the file's first bytes. For "sep=;\r\n"
// the delimiter is ';' and hintSize is 4 + 1 + 2 = 7, the mark's bytes not included.
CsvHead readCsvHead(std::string_view head, bool ended) noexcept {
  CsvHead result;
  // Once the input has ended there is nothing to wait for, so the result goes back with its
  // default kind, keeping any mark already found.
  const auto more = [&] {
    if (!ended) result.kind = CsvHead::Kind::more;
    return result;
  };
  if (head.starts_with(utf8ByteOrderMark)) {
    result.mark = utf8ByteOrderMark.size();
    head.remove_prefix(result.mark);
  } else if (utf8ByteOrderMark.starts_with(head)) {
    return more();
  }
  constexpr std::string_view sep = "sep=";
  if (head.size() <= sep.size()) return sep.starts_with(head) ? more() : result;
  if (!head.starts_with(sep)) return result;
  const char delimiter = head[sep.size()];
  if (delimiter == '"' || delimiter == '\r' || delimiter == '\n') return result;
  std::string_view rest = head.substr(sep.size() + 1);
  std::size_t lineEnd = 0;
  if (rest.empty()) {
    if (!ended) return more();
  } else if (rest.starts_with("\n")) {
    lineEnd = 1;
  } else if (rest == "\r") {
    // An LF may still follow this CR, and hintSize would then have to count both.
    return more();
  } else if (rest.starts_with("\r\n")) {
    lineEnd = 2;
  } else {
    return result;
  }
  result.kind = CsvHead::Kind::hint;
  result.hintSize = sep.size() + 1 + lineEnd;
  result.hintEnded = lineEnd != 0;
  result.delimiter = delimiter;
  return result;
}

char guessDelimiter(std::string_view header) noexcept {
  DelimiterGuess guess;
  guess.feed(header);
  return guess.delimiter();
}

// The quote state and the stop at the header's end carry over between calls, so the pieces may be
// cut anywhere. A doubled quote flips the state twice and leaves it unchanged.
void DelimiterGuess::feed(std::string_view piece) noexcept {
  for (const char byte : piece) {
    if (done_) return;
    if (byte == '"') quoted_ = !quoted_;
    if (quoted_) continue;
    if (byte == '\n') {
      done_ = true;
      return;
    }
    for (std::size_t index = 0; index < candidates.size(); ++index) {
      if (byte == candidates[index]) ++seen_[index];
    }
  }
}

char DelimiterGuess::delimiter() const noexcept {
  std::size_t best = 0;
  for (std::size_t index = 1; index < candidates.size(); ++index) {
    if (seen_[index] > seen_[best]) best = index;
  }
  // With no candidate counted, best stays 0 and the comma is returned.
  return candidates[best];
}

}  // namespace quorbel::batch

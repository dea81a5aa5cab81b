// SPDX-License-Identifier: MIT
#include "quorbel/reader/line_answerer.hpp"

#include <cstring>

namespace quorbel::batch {

namespace {

// Answers the lines that end in [at, end); returns where the last one ended. The naming is
// chosen once, outside the loop.
template <Naming naming>
const char* answerLines(const char* at, const char* end, OutputBuffer& out,
                        const Answers& answers) noexcept {
  for (;;) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (found == nullptr) return at;
    const auto* stop = static_cast<const char*>(found);
    appendAnswerAt(out, answers,
                   lineAnswerIndexAs<naming>({at, static_cast<std::size_t>(stop - at)}));
    at = stop + 1;
  }
}

}  // namespace

bool LineAnswerer::feed(std::string_view bytes) noexcept {
  if (bytes.empty()) return true;
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  if (pending_) {
    const void* found = std::memchr(at, '\n', bytes.size());
    const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
    keep({at, static_cast<std::size_t>(stop - at)});
    if (found == nullptr) return true;
    answer(kept());
    forget();
    pending_ = false;
    at = stop + 1;
  }
  // The naming chosen once; the loop holds the buffer and answers in registers across the
  // scorer's calls, which members are not.
  switch (naming_) {
    case Naming::plain:
      at = answerLines<Naming::plain>(at, end, out_, answers_);
      break;
    case Naming::folded:
      at = answerLines<Naming::folded>(at, end, out_, answers_);
      break;
    case Naming::firstWord:
      at = answerLines<Naming::firstWord>(at, end, out_, answers_);
      break;
    case Naming::foldedFirstWord:
      at = answerLines<Naming::foldedFirstWord>(at, end, out_, answers_);
      break;
  }
  if (at != end) {
    keep({at, static_cast<std::size_t>(end - at)});
    pending_ = true;
  }
  return true;
}

void LineAnswerer::finish() noexcept {
  if (pending_) answer(kept());
  forget();
  pending_ = false;
}

}  // namespace quorbel::batch

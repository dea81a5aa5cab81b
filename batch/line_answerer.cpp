// SPDX-License-Identifier: MIT
#include "line_answerer.hpp"

#include <cstring>

namespace quorbel::batch {

bool LineAnswerer::feed(std::string_view bytes) noexcept {
  if (bytes.empty()) return true;
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
  // A line begun in an earlier piece is completed first: after "ab", the piece "c\nd" answers
  // "abc" and then holds back "d".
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
  // Held in registers across the scorer's calls, which members are not.
  OutputBuffer& out = out_;
  const Answers& answers = answers_;
  // The naming is settled once for the whole piece, so the loop over its lines does not choose it
  // again.
  at = withNaming(naming_, [&](auto naming) {
    for (;;) {
      const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      if (found == nullptr) return at;
      const auto* stop = static_cast<const char*>(found);
      appendAnswerAt(out, answers,
                     lineAnswerIndexAs<naming()>({at, static_cast<std::size_t>(stop - at)}));
      at = stop + 1;
    }
  });
  // A piece that ends with LF leaves pending_ false, so finish() gives no extra answer for the
  // nothing after it.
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

// SPDX-License-Identifier: MIT
// How a field or line becomes the name that is scored: as it is, folded (-f: white space around
// it trimmed, lower case), its first word (-w), or both; and what to keep of one that arrives in
// pieces, so that none is ever held whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "answers.hpp"
#include "name_tail.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"
#include "quorbel/utf8.hpp"

namespace quorbel::batch {

enum class Naming : std::uint8_t { plain, folded, firstWord, foldedFirstWord };

constexpr Naming namingFor(bool fold, bool firstWord) noexcept {
  if (firstWord) return fold ? Naming::foldedFirstWord : Naming::firstWord;
  return fold ? Naming::folded : Naming::plain;
}

// The index of the answer (Answers::indexOf) for a name that lies whole: a name that trimming
// or the first word leaves empty gets the empty name's answer.
inline std::size_t namedIndex(Naming naming, std::string_view name) noexcept {
  switch (naming) {
    case Naming::plain:
      break;
    case Naming::folded:
      name = TrimName(name);
      return name.empty() ? noNameIndex : Answers::index(ScoreFoldedName(name));
    case Naming::firstWord:
      name = FirstWord(name);
      return name.empty() ? noNameIndex : Answers::index(ScoreName(name));
    case Naming::foldedFirstWord:
      name = FirstWord(name);
      return name.empty() ? noNameIndex : Answers::index(ScoreFoldedName(name));
  }
  return Answers::indexOf(name);
}

// What is kept of the white space after a name: as many bytes as decide, and the rest of a
// character that they cut.
inline constexpr std::size_t keptRunBytes = foldDecisiveBytes + 3;

// The same with the naming known when compiling, for the loops over many names.
template <Naming naming>
std::size_t namedIndexAs(std::string_view name) noexcept {
  if constexpr (naming == Naming::plain) {
    return Answers::indexOf(name);
  } else {
    return namedIndex(naming, name);
  }
}

// Calls the body with the naming as a compile-time constant, so that a loop over names
// chooses once, outside it.
template <typename Body>
decltype(auto) withNaming(Naming naming, Body&& body) {
  switch (naming) {
    case Naming::plain:
      break;
    case Naming::folded:
      return body(std::integral_constant<Naming, Naming::folded>{});
    case Naming::firstWord:
      return body(std::integral_constant<Naming, Naming::firstWord>{});
    case Naming::foldedFirstWord:
      return body(std::integral_constant<Naming, Naming::foldedFirstWord>{});
  }
  return body(std::integral_constant<Naming, Naming::plain>{});
}

// The most that ShapedTail::view() holds: a byte that stops trimming, the name's last bytes
// that decide, the white space after them, and a character not yet whole (or the space after
// a first word).
inline constexpr std::size_t shapedTailBytes = 1 + foldDecisiveBytes + keptRunBytes + 3;

// For -f and -w: what is kept of a name that arrives in pieces, of any length. Its view is a
// short stand-in for everything given so far: the name that it and any further bytes make
// gets the answer that the whole would (namedIndex). Trailing white space may be of any length
// and is not kept beyond what a later character would need.
class ShapedTail {
 public:
  explicit ShapedTail(Naming naming) noexcept
      : firstWord_(naming == Naming::firstWord || naming == Naming::foldedFirstWord) {}

  void add(std::string_view piece) noexcept {
    if (partialSize_ > 0) {
      // The bytes that the held character may go on with, as many as it lacks.
      const utf8::Lead lead = utf8::LeadOf(byte(partial_[0]));
      while (partialSize_ < lead.length && !piece.empty()) {
        const unsigned char next = byte(piece.front());
        if (partialSize_ == 1 ? !utf8::MayFollow(lead, next) : !utf8::IsContinuation(next)) break;
        partial_[partialSize_++] = piece.front();
        piece.remove_prefix(1);
      }
      if (partialSize_ < lead.length && piece.empty()) return;
      const std::size_t held = partialSize_;
      partialSize_ = 0;
      addCharacters({partial_.data(), held});
    }
    const std::size_t open = utf8::UnfinishedBytes(piece);
    addCharacters(piece.substr(0, piece.size() - open));
    for (std::size_t index = piece.size() - open; index < piece.size(); ++index)
      partial_[partialSize_++] = piece[index];
  }

  // The stand-in for what was given (valid until the next call).
  std::string_view view() noexcept {
    std::size_t size = 0;
    const auto put = [&](std::string_view bytes) {
      for (const char byte : bytes) shown_[size++] = byte;
    };
    const auto last = [](std::string_view bytes) {
      return bytes.size() > foldDecisiveBytes ? bytes.substr(bytes.size() - foldDecisiveBytes)
                                              : bytes;
    };
    // Bytes before the kept ones were dropped: a byte that is no white space stands for them,
    // so that trimming stops where it would have.
    if (contentBytes_ > foldDecisiveBytes) put("x");
    put(last(content_.view()));
    if (firstWord_) {
      if (wordEnded_) put(" ");
    } else {
      // Whole characters of white space, at least as many bytes as decide.
      std::string_view run = run_.view();
      if (run.size() > keptRunBytes) run.remove_prefix(run.size() - keptRunBytes);
      while (runBytes_ > run.size() && !run.empty() && utf8::IsContinuation(byte(run.front())))
        run.remove_prefix(1);
      put(run);
    }
    put({partial_.data(), partialSize_});
    return {shown_.data(), size};
  }

  void clear() noexcept {
    content_.clear();
    contentBytes_ = 0;
    run_.clear();
    runBytes_ = 0;
    partialSize_ = 0;
    wordEnded_ = false;
  }

 private:
  static constexpr unsigned char byte(char given) noexcept {
    return static_cast<unsigned char>(given);
  }

  // Bytes that end between characters.
  void addCharacters(std::string_view text) noexcept {
    if (text.empty()) return;
    const std::string_view trimmed = TrimName(text);
    if (firstWord_) {
      if (wordEnded_) return;
      if (trimmed.empty()) {
        wordEnded_ = contentBytes_ > 0;
        return;
      }
      if (trimmed.data() != text.data() && contentBytes_ > 0) {
        wordEnded_ = true;
        return;
      }
      const std::string_view rest =
          text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
      const std::string_view word = FirstWord(rest);
      addContent(word);
      wordEnded_ = word.size() < rest.size();
      return;
    }
    if (trimmed.empty()) {
      addRun(text);
      return;
    }
    addRun(text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data())));
    // The white space before the new characters is within the name after all.
    if (contentBytes_ > 0) {
      if (runBytes_ > foldDecisiveBytes) contentBytes_ = foldDecisiveBytes + 1;
      addContent(run_.view());
    }
    addContent(trimmed);
    run_.clear();
    runBytes_ = 0;
    addRun(text.substr(static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size()));
  }

  void addContent(std::string_view bytes) noexcept {
    content_.add(bytes);
    contentBytes_ += bytes.size();
  }
  void addRun(std::string_view bytes) noexcept {
    // White space before the name is trimmed: nothing of it counts.
    if (contentBytes_ == 0 || bytes.empty()) return;
    run_.add(bytes);
    runBytes_ += bytes.size();
  }

  bool firstWord_;
  // The name's bytes through its last character that is not white space (the first word's,
  // with -w), and how many there were.
  LastBytes<foldDecisiveBytes> content_;
  std::size_t contentBytes_ = 0;
  // The white space after them (not with -w).
  LastBytes<keptRunBytes> run_;
  std::size_t runBytes_ = 0;
  std::array<char, 4> partial_{};  // a character not yet whole
  std::size_t partialSize_ = 0;
  bool wordEnded_ = false;
  std::array<char, shapedTailBytes> shown_{};
};

// A field's name as it arrives in pieces, kept as the readers keep it (its last bytes, or with
// -f and -w its ShapedTail), and the index of its answer.
class PiecedName {
 public:
  explicit PiecedName(Naming naming) noexcept : naming_(naming), shaped_(naming) {}
  void add(std::string_view piece) noexcept {
    if (naming_ == Naming::plain) {
      tail_.add(piece);
    } else {
      shaped_.add(piece);
    }
  }
  [[nodiscard]] std::size_t index() noexcept {
    return naming_ == Naming::plain ? Answers::indexOf(tail_.view())
                                    : namedIndex(naming_, shaped_.view());
  }
  void clear() noexcept {
    tail_.clear();
    shaped_.clear();
  }

 private:
  Naming naming_;
  NameTail tail_;
  ShapedTail shaped_;
};

}  // namespace quorbel::batch

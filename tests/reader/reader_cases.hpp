// SPDX-License-Identifier: MIT
// What the reader library's tests share: a text as a file, the collection of a reader's output,
// the namings, and names whose white space, capitals and characters fall across pieces.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/naming.hpp"
#include "quorbel/reader/output_buffer.hpp"
#include "shown_bytes.hpp"

inline constexpr std::array<quorbel::batch::Naming, 4> namings = {
    quorbel::batch::Naming::plain, quorbel::batch::Naming::folded,
    quorbel::batch::Naming::firstWord, quorbel::batch::Naming::foldedFirstWord};

inline std::string namingText(quorbel::batch::Naming naming) {
  static constexpr std::array<std::string_view, 4> names = {"plain", "folded", "first word",
                                                            "folded first word"};
  return std::string(names[static_cast<std::size_t>(naming)]);
}

// Names whose white space, capitals and characters fall across pieces: white space of every
// width around and inside them, runs longer than the bytes that decide, and characters cut.
inline std::vector<std::string> shapedNames() {
  const std::string wide = "\xe3\x80\x80";  // U+3000, three bytes of white space
  const std::string longRun(40, ' ');
  return {
      "MARIA",
      "Anna ",
      "  Anna Schmidt",
      "Anna" + longRun,
      longRun + "KIRSTEN" + longRun,
      "Otto" + longRun + "Anna",
      "Otto" + wide + wide + wide + wide + wide + wide + wide + wide + wide + "A",
      "Maria" + wide + "Otto" + wide,
      wide + wide + "S\xc3\x96REN\xc2\xa0",
      "Anna\t\v\f\r \xc2\x85\xe2\x80\xa8" + longRun,
      std::string(30, 'x') + "ANNA" + std::string(30, '\t'),
      "Anna \xe3\x80",  // a character cut off
      "\xe3\x80Otto",   // ill-formed, not white space
      std::string("\x80") + "Anna\xc3",
      "\xf0\x9f\x98\x80 Anna",
      "",
      " ",
      longRun,
      std::string(100, 'a') + "\xc3\x89" + std::string(50, ' '),
  };
}

// Long inputs cut short in failure messages.
inline std::string shownShort(std::string_view bytes) {
  const std::string text = shown(bytes);
  return text.size() > 200 ? text.substr(0, 200) + "..." : text;
}

// The text as a file, as the threaded readers take it.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view text) : fd_(::memfd_create("threaded_readers", 0)) {
    if (fd_ < 0) return;
    if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::lseek(fd_, 0, SEEK_SET) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

// The ways an input is cut: whole, a byte at a time, and in two at every byte.
inline std::vector<std::vector<std::string_view>> cuts(std::string_view input) {
  std::vector<std::vector<std::string_view>> all = {{input}};
  std::vector<std::string_view> bytes;
  for (std::size_t at = 0; at < input.size(); ++at) bytes.push_back(input.substr(at, 1));
  all.push_back(bytes);
  for (std::size_t at = 1; at < input.size(); ++at)
    all.push_back({input.substr(0, at), input.substr(at)});
  return all;
}

inline std::string cutShown(const std::vector<std::string_view>& pieces) {
  if (pieces.size() == 1) return "whole";
  if (pieces.size() == 2) return "cut at " + std::to_string(pieces[0].size());
  return "byte by byte";
}

inline bool appendTo(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

// Collects what a reader writes, in a buffer large enough that a withdrawn file's output is
// withdrawn whole, and counts its answers.
struct Collected {
  Collected() { out.countAnswersIn(counts); }
  Collected(const Collected&) = delete;
  Collected& operator=(const Collected&) = delete;
  Collected(Collected&&) = delete;
  Collected& operator=(Collected&&) = delete;
  ~Collected() = default;

  std::string bytes;
  std::vector<char> storage = std::vector<char>(std::size_t{1} << 20);
  quorbel::batch::OutputBuffer out{storage, appendTo, &bytes};
  quorbel::batch::AnswerCounts counts{};

  const std::string& flushed() {
    out.flush();
    return bytes;
  }
};

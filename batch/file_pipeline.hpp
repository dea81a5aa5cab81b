// SPDX-License-Identifier: MIT
// One file after another through the readers: each opened (standard input for "-"), refused
// when it is the output, read on several threads when it is a large regular file and else
// streamed through the decoding layer, and what was met returned as diagnostics.
#pragma once

#include <string_view>
#include <vector>

#include "quorbel/reader/answers.hpp"
#include "quorbel/reader/diagnostic.hpp"
#include "settings.hpp"
#include "standard_output.hpp"

namespace quorbel::batch {

struct FileOutcome {
  bool ok = true;  // false: the file failed (the run's status is 1)
  std::vector<Diagnostic> diagnostics;
};

class FilePipeline {
 public:
  // The settings and the output outlive it.
  FilePipeline(const Settings& settings, StandardOutput& output);

  // Answers the file onto the output.
  FileOutcome answer(std::string_view path);

 private:
  FileOutcome answerOpen(int fd, DiagnosedFile file);

  const Settings& settings_;
  StandardOutput& output_;
  Answers answers_;
  std::vector<char> input_;
};

}  // namespace quorbel::batch

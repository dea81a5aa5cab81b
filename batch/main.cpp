// SPDX-License-Identifier: MIT
// quorbel-batch: answers every line of a list, or every record of a CSV column, with the label
// that `quorbel -n NAME` prints for that name, in one process.
#include <clocale>
#include <cstddef>

#include "file_pipeline.hpp"
#include "messages.hpp"
#include "options.hpp"
#include "standard_output.hpp"

int main(int argc, char* argv[]) {
  using namespace quorbel::batch;
  // File names are shown as the locale's characters; messages stay in English.
  std::setlocale(LC_CTYPE, "");
  const CommandLine command = readCommandLine({argv, static_cast<std::size_t>(argc)});
  if (command.action == CommandLine::Action::usageError) return sayUsageError(command.problem);
  StandardOutput output;
  if (command.action == CommandLine::Action::print) {
    output.buffer().append(command.text);
    return output.close() ? 0 : sayWriteError(output.error());
  }

  // The files are read in order, standard input for "-"; one that fails is named, and the
  // next is read.
  FilePipeline pipeline(command.settings, output);
  int status = 0;
  for (const std::string_view file : command.settings.files) {
    const FileOutcome outcome = pipeline.answer(file);
    say(outcome.diagnostics);
    if (!outcome.ok) status = 1;
    if (output.buffer().failed()) return sayWriteError(output.error());
  }
  return output.close() ? status : sayWriteError(output.error());
}

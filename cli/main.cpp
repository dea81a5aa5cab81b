// SPDX-License-Identifier: MIT
// Entry and verdict output: reads the options, scores the name, prints one label and "4".
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "option_table.hpp"
#include "quorbel/labels.hpp"
#include "quorbel/quorbel.hpp"

namespace {

quorbel::Labels gender = quorbel::defaultLabels;  // male, female, neither
std::string_view name;
std::uint8_t oestrogen = 0;
std::uint8_t testosteron = 0;

constexpr std::string_view usage =
    "usage: quorbel -n name [-g m,w,n] \n"
    "\n"
    "arguments:\n"
    "  -n              name\n"
    "  -g (optional)   gender list e.g. \"male,female,device\"; (default: \"m,w,n\")\n"
    "\n" QUORBEL_HOMEPAGE "\n";

// Ends the label line and adds the line "4", which callers expect after every verdict.
constexpr std::string_view trailer = "\n4\n";

constexpr std::string_view writeFailure = "quorbel: cannot write to standard output\n";

// Writes all pieces to standard output, going on after a partial write.
bool writeAll(std::span<iovec> pending) {
  while (!pending.empty()) {
    const ssize_t written =
        ::writev(STDOUT_FILENO, pending.data(), static_cast<int>(pending.size()));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    auto done = static_cast<std::size_t>(written);
    while (!pending.empty() && done >= pending.front().iov_len) {
      done -= pending.front().iov_len;
      pending = pending.subspan(1);
    }
    if (done > 0) {
      pending.front().iov_base = static_cast<char*>(pending.front().iov_base) + done;
      pending.front().iov_len -= done;
    }
  }
  return true;
}

// Prints the texts in one system call and returns the exit status: a run whose output was
// lost says so and fails instead of passing for a success.
template <typename... Texts>
int print(Texts... texts) {
  std::array<iovec, sizeof...(Texts)> pieces = {
      iovec{const_cast<char*>(std::string_view(texts).data()), std::string_view(texts).size()}...};
  if (writeAll(pieces)) return 0;
  [[maybe_unused]] const ssize_t ignored =
      ::write(STDERR_FILENO, writeFailure.data(), writeFailure.size());
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  quorbel::StoreCLIArguments({argv, static_cast<std::size_t>(argc)});
  const quorbel::OptionTable options = quorbel::MapCLIArguments();
  const std::size_t count = options.size();
  if (count != 1 && count != 2) return print(usage);
  // With two options the second may be anything; a missing "-g" then empties label 0.
  if (count == 2) quorbel::SetLabels(gender, quorbel::lookup(options, "-g"));
  name = quorbel::lookup(options, "-n");
  if (name.empty()) return print(usage);

  const quorbel::Scores scores = quorbel::ScoreName(name);
  oestrogen = scores.oestrogen;
  testosteron = scores.testosteron;
  const auto position = static_cast<std::size_t>(quorbel::LabelPosition({oestrogen, testosteron}));
  return print(gender[position], trailer);
}

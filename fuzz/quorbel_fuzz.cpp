// SPDX-License-Identifier: MIT
// Arbitrary bytes, cut and scored as a name against the literal algorithm, folded against a
// literal folding of the whole name, and split at zero bytes into an argument list for the
// option table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "end_of_string.hpp"
#include "literal_folding.hpp"
#include "literal_scorer.hpp"
#include "name_folding.hpp"
#include "option_table.hpp"
#include "quorbel/fold.hpp"
#include "quorbel/quorbel.hpp"

namespace {

void checkScores(const std::string& name) {
  const quorbel::Scores fast = quorbel::ScoreName(name);
  const quorbel::Scores slow = literal::scoreName(name);
  if (fast.oestrogen != slow.oestrogen || fast.testosteron != slow.testosteron) __builtin_trap();
  if (fast.oestrogen > 21 || fast.testosteron > 21) __builtin_trap();
  for (std::size_t n = 1; n <= quorbel::listCount + 1; ++n) {
    if (quorbel::endOfString(name, n) != literal::endOfString(name, n)) __builtin_trap();
  }
}

// With the library's own tables, which the unit tests compare with Unicode's files: what is
// under test here is the reading of the bytes.
void checkFolded(const std::string& name) {
  const auto lower = [](char32_t c) { return quorbel::lowerCase(c); };
  const auto isSpace = [](char32_t c) { return quorbel::isWhiteSpace(c); };
  const quorbel::Scores fast = quorbel::ScoreFoldedName(name);
  const quorbel::Scores slow = literal::scoreName(literal::foldName(name, lower, isSpace));
  if (fast.oestrogen != slow.oestrogen || fast.testosteron != slow.testosteron) __builtin_trap();
  if (quorbel::TrimName(name) != literal::trimName(name, isSpace)) __builtin_trap();
  if (quorbel::FirstWord(name) != literal::firstWord(name, isSpace)) __builtin_trap();
}

void checkOptionTable(const std::string& bytes) {
  std::vector<std::string> arguments = {"quorbel"};
  std::size_t start = 0;
  for (std::size_t end = bytes.find('\0'); end != std::string::npos;
       end = bytes.find('\0', start)) {
    arguments.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  arguments.push_back(bytes.substr(start));

  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const quorbel::OptionTable table = quorbel::MapCLIArguments(argv);
  if (table.size() > arguments.size() - 1) __builtin_trap();
  for (const auto& [key, value] : table) {
    if (!key.starts_with('-') || value.starts_with('-')) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  checkScores(bytes);
  checkFolded(bytes);
  checkOptionTable(bytes);
  return 0;
}

// SPDX-License-Identifier: MIT
// End to end: the built binary, its exact output bytes, standard error and exit status.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "run_binary.hpp"

namespace {

const std::string usage =
    "usage: quorbel -n name [-g m,w,n] \n"
    "\n"
    "arguments:\n"
    "  -n              name\n"
    "  -g (optional)   gender list e.g. \"male,female,device\"; (default: \"m,w,n\")\n"
    "\n" QUORBEL_HOMEPAGE "\n";

const std::string writeFailure = "quorbel: cannot write to standard output\n";

struct Answer {
  std::vector<std::string> arguments;
  std::string out;
};

std::string shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

void expectAnswers(const std::vector<Answer>& answers) {
  for (const Answer& answer : answers) {
    const Outcome outcome = quorbel(answer.arguments);
    EXPECT_EQ(outcome.out, answer.out) << shown(answer.arguments);
    EXPECT_EQ(outcome.err, "") << shown(answer.arguments);
    EXPECT_EQ(outcome.status, 0) << shown(answer.arguments);
  }
}

TEST(Cli, AnswersWithALabelAndTheLineFour) {
  expectAnswers({
      {{"-n", "Kirsten"}, "w\n4\n"},
      {{"-n", "Anna"}, "w\n4\n"},
      {{"-n", "Otto", "-g", "male,female,device"}, "male\n4\n"},
      {{"-n", "Alex", "-g", "male,female,device"}, "device\n4\n"},
      {{"-g", "male,female", "-n", "Alex"}, "n\n4\n"},
      {{"-n", "Otto", "-g", "a,b,c,d"}, "a\n4\n"},
      {{"-n", "Otto", "-g", ",w"}, "\n4\n"},
      {{"-n", "Otto", "-x"}, "\n4\n"},
      {{"-n", "Anna", "-x"}, "w\n4\n"},
      {{"-n", "Anna", "-g"}, "w\n4\n"},
      {{"-n", "Anna", "-n", "Otto"}, "m\n4\n"},
      {{"-n", "Joy"}, "w\n4\n"},
      {{"-n", "Kim"}, "m\n4\n"},
      {{"-n", "Iris"}, "m\n4\n"},
      {{"-n", "Björn"}, "m\n4\n"},
      {{"-n", "Sören"}, "m\n4\n"},
      {{"-n", "Philipp"}, "m\n4\n"},
      {{"-n", "a"}, "w\n4\n"},
      {{"Anna", "-n", "Otto", "Kim"}, "m\n4\n"},
      {{"-n", "Otto", "-g", "a,,c"}, "a\n4\n"},
      {{"-n", "Alex", "-g", "a,b,"}, "\n4\n"},
      {{"-n", "Anna", "-g", "Mann,Frau"}, "Frau\n4\n"},
      {{"-n", "Sören", "-g", "männlich,weiblich,sächlich"}, "männlich\n4\n"},
  });
}

TEST(Cli, AnswersUnusableCommandLinesWithTheUsageText) {
  expectAnswers({
      {{}, usage},
      {{"-g", "x"}, usage},
      {{"-n"}, usage},
      {{"-n", ""}, usage},
      {{"-n", "-Anna"}, usage},
      {{"-n", "Anna", "-g", "a", "-x"}, usage},
      {{"Anna"}, usage},
      {{""}, usage},
      {{"-n=Anna"}, usage},
      {{"-N", "Anna"}, usage},
      {{"--n", "Anna"}, usage},
  });
}

TEST(Cli, ReportsOutputThatCannotBeWritten) {
  for (const Output output : {Output::full, Output::closed}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-n", "Kirsten"}, std::vector<std::string>{}}) {
      std::vector<std::string> argv = {QUORBEL_BINARY};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      const Outcome outcome = run({argv, output});
      EXPECT_EQ(outcome.err, writeFailure) << shown(arguments);
      EXPECT_EQ(outcome.status, 1) << shown(arguments);
    }
  }
}

TEST(Cli, EndsBySigpipeOnAClosedPipeUnlessItIsIgnored) {
  const Outcome killed = run({{QUORBEL_BINARY, "-n", "Anna"}, Output::brokenPipe});
  EXPECT_EQ(killed.signal, SIGPIPE);
  EXPECT_EQ(killed.err, "");

  const Outcome ignored = run({{QUORBEL_BINARY, "-n", "Anna"}, Output::brokenPipe, true});
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.status, 1);
  EXPECT_EQ(ignored.err, writeFailure);
}

TEST(Cli, EmptyArgumentListGetsTheUsageText) {
  const Outcome outcome = run({{}});  // argc 0: not even the program's path
  EXPECT_EQ(outcome.out, usage);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

TEST(Cli, TakesTheLongestArgumentLinuxPasses) {
  // 128 KiB with the closing zero byte is the most one argument may hold.
  const std::string name = std::string(128 * 1024 - 1 - 7, 'x') + "Kirsten";
  const std::string label(128 * 1024 - 1, 'L');
  expectAnswers({
      {{"-n", name}, "w\n4\n"},
      {{"-n", "Otto", "-g", label}, label + "\n4\n"},  // more than a pipe holds at once
  });
}

TEST(Cli, TakesTenThousandArguments) {
  std::vector<std::string> ignored = {"-n", "Anna"};
  ignored.resize(10000, "Otto");
  std::vector<std::string> options;
  options.reserve(10000);
  for (int i = 0; i < 10000; ++i) options.push_back(std::string(1, '-').append(std::to_string(i)));
  std::vector<std::string> repeated;
  for (int i = 0; i < 5000; ++i)
    repeated.insert(repeated.end(), {"-n", i % 2 == 0 ? "Otto" : "Anna"});
  expectAnswers({{ignored, "w\n4\n"}, {options, usage}, {repeated, "w\n4\n"}});
}

TEST(Cli, PassesEveryByteThrough) {
  std::string bytes;  // 1 to 255: "," at 0x2C splits it into two labels
  for (int value = 1; value <= 255; ++value) bytes += static_cast<char>(value);
  const std::string beforeComma = bytes.substr(0, bytes.find(','));
  const std::string afterComma = bytes.substr(bytes.find(',') + 1);

  std::vector<std::string> eachAlone;  // every byte as an argument; "-" takes "." as its value
  for (const char byte : bytes) eachAlone.emplace_back(1, byte);

  expectAnswers({
      {{"-n", bytes}, "n\n4\n"},  // ends in the lone byte 0xFF, which ends no name
      {{"-n", "Otto", "-g", bytes}, beforeComma + "\n4\n"},
      {{"-n", "Anna", "-g", bytes}, afterComma + "\n4\n"},
      {eachAlone, usage},
  });
}

TEST(Cli, CountsIllFormedBytesAsCharactersOfTheirOwn) {
  expectAnswers({
      {{"-n", "\x80Kirsten"}, "w\n4\n"},           // lone continuation byte at the start
      {{"-n", "\xf5\xffOtto"}, "m\n4\n"},          // bytes that never start a sequence
      {{"-n", "\xc0\xafOtto"}, "m\n4\n"},          // overlong form
      {{"-n", "Ot\x80to"}, "m\n4\n"},              // in the middle
      {{"-n", "S\xc3ren"}, "w\n4\n"},              // truncated "ö": "ren" 3, "en" 2
      {{"-n", "Bj\xc3rn"}, "n\n4\n"},              // a lone lead byte is not "ö"
      {{"-n", "Kirsten\x80"}, "n\n4\n"},           // at the end
      {{"-n", "Kirsten\xe2\x82"}, "n\n4\n"},       // truncated sequence at the end
      {{"-n", "Otto\xe0\x80\xaf"}, "n\n4\n"},      // overlong at the end
      {{"-n", "Anna\xed\xa0\x80"}, "n\n4\n"},      // encoded surrogate
      {{"-n", "Otto\xf4\x90\x80\x80"}, "n\n4\n"},  // above U+10FFFF
      {{"-n", "\xc3"}, "n\n4\n"},
  });
}

}  // namespace

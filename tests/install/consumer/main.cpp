// SPDX-License-Identifier: MIT
// A program of a library user: prints the scores and label position of each name it is given,
// and the label position of the name folded.
#include <cstdio>
#include <quorbel/fold.hpp>
#include <quorbel/quorbel.hpp>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const quorbel::Scores scores = quorbel::ScoreName(argv[i]);
    std::printf("%s %d %d %d %d\n", argv[i], scores.oestrogen, scores.testosteron,
                quorbel::LabelPosition(scores),
                quorbel::LabelPosition(quorbel::ScoreFoldedName(argv[i])));
  }
}

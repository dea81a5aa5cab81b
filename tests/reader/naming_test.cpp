// SPDX-License-Identifier: MIT
// How -f and -w take a name in pieces: the short stand-in kept of it (ShapedTail) answers as
// the whole name does, whatever white space trails it and wherever the pieces are cut.
#include "quorbel/reader/naming.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "reader_cases.hpp"

namespace {

using quorbel::batch::Naming;

TEST(Naming, ANameInPiecesAnswersAsTheWhole) {
  for (const Naming naming : namings) {
    if (naming == Naming::plain) continue;
    for (const std::string& name : shapedNames()) {
      const std::size_t whole = quorbel::batch::namedIndex(naming, name);
      const std::string what = namingText(naming) + " on " + shownShort(name);
      for (std::size_t piece = 1; piece <= name.size(); ++piece) {
        quorbel::batch::ShapedTail tail(naming);
        for (std::size_t at = 0; at < name.size(); at += piece)
          tail.add(std::string_view(name).substr(at, piece));
        EXPECT_EQ(quorbel::batch::namedIndex(naming, tail.view()), whole)
            << what << ", pieces of " << piece;
      }
      // The stand-in of any start, and the rest after it, as the threaded lines carry it.
      for (std::size_t cut = 0; cut <= name.size(); ++cut) {
        quorbel::batch::ShapedTail tail(naming);
        tail.add(std::string_view(name).substr(0, cut));
        const std::string standIn = std::string(tail.view()) + name.substr(cut);
        EXPECT_LE(tail.view().size(), quorbel::batch::shapedTailBytes) << what;
        EXPECT_EQ(quorbel::batch::namedIndex(naming, standIn), whole) << what << ", cut at " << cut;
      }
    }
  }
}

}  // namespace

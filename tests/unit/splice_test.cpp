// The splice that reads the held pieces in place against the one that takes
// each piece from the store and gives it back: on inputs made of the lines a
// splice acts on, in every order, both must write, print and count the same.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inprocess.h"
#include "io/reader.h"

namespace rc::test {
namespace {

// Lines that start, end, stop or carry a splice, and lines that do nothing.
const std::string kinds[] = {
    "MMMMM----- Recipe via Meal-Master (tm) v8.05",
    "      Title: Lemon Bars",
    "Continued in next message...",
    "(continued in next message from me)",
    "Continued from previous message",
    "===========",
    "===================",
    "-----------",
    "-----",
    "MMMMM",
    "\xc9\xcd\xcd\xcd\xbb",
    "\xba BBS: The Kitchen Table BBS",
    " BBS: The Kitchen Table BBS",
    "Date: 07-09-93 (10:00)  Number: 12",
    "From: CHRIS POSTER   Refer#: NONE",
    "From: OTHER POSTER   Refer#: NONE",
    "From: chris poster (Chris)",
    "  2 c  Flour",
    "",
    std::string(200, 'x'),
    std::string(179, '=') + "==",
    "continued " + std::string(185, 'y') + " message",
};

const std::vector<std::string> optionsets[] = {{}, {"-o", "-t"}, {"-lLeft", "-rRight"}};

// The lines that end a recipe, and the one that starts it, come seldom, so
// that most splices begin inside a recipe and read far.
bool seldom(const std::string& line) {
  return line == kinds[0] || line == "-----" || line == "MMMMM" || line == "-----------";
}

std::string build(std::mt19937& rng, std::size_t lines) {
  std::string in = kinds[0] + "\n";
  for (std::size_t i = 0; i < lines; ++i) {
    // Long stretches of one kind, as hostile inputs have, and mixtures.
    const std::string* pick = &kinds[rng() % std::size(kinds)];
    if (seldom(*pick) && rng() % 6 != 0) pick = &kinds[2 + rng() % 2];
    const std::string& line = *pick;
    std::size_t repeat = rng() % 4 == 0 ? 1 + rng() % 50 : 1;
    for (std::size_t r = 0; r < repeat; ++r) in += line + (rng() % 8 == 0 ? "\r\n" : "\n");
  }
  if (rng() % 2 == 0 && !in.empty()) in.pop_back();
  return in;
}

TEST(Splice, HeldWalkAgreesWithTakingEachPiece) {
  std::mt19937 rng(20261224);
  for (int round = 0; round < 600; ++round) {
    std::string in = build(rng, 1 + rng() % 100);
    for (const auto& words : optionsets) {
      for (std::size_t buf : {LineReader::minbufsize, std::size_t{0}}) {
        Outcome quick = runfilter(in, words, buf, true);
        Outcome own = runfilter(in, words, buf, false);
        ASSERT_EQ(difference(quick, own), "") << "round " << round << ":\n" << in;
      }
    }
  }
}

// Every line of a recipe says it is continued, with and without a header
// top or bottom between: each line begins a splice that gives up.
TEST(Splice, EveryLineContinuedAgrees) {
  const std::string between[] = {"", "===========\n", "===========\n-----------\n",
                                 "\xc9\xcd\xbb\n"};
  for (const std::string& b : between) {
    std::string in = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n";
    for (int i = 0; i < 300; ++i) in += "Continued in next message...\n" + b;
    in += "MMMMM\n";
    for (const auto& words : optionsets) {
      Outcome quick = runfilter(in, words, 0, true);
      Outcome own = runfilter(in, words, 0, false);
      EXPECT_EQ(difference(quick, own), "") << b;
      EXPECT_GT(quick.linesread, 300);
    }
  }
}

}  // namespace
}  // namespace rc::test

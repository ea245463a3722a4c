// The program's splice, which reads the held pieces in place, against the
// one that takes each piece from the store and gives it back: on inputs made
// of the lines a splice acts on, in every order, both must write, print and
// count the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "inprocess.h"
#include "io/reader.h"
#include "takensplice.h"

namespace rc::test {
namespace {

// Lines that start, end, stop or carry a splice, and lines that do nothing.
const std::string kinds[] = {
    "MMMMM----- Recipe via Meal-Master (tm) v8.05",
    "      Title: Lemon Bars",
    // Start lines without a dash or '=': only their first byte tells.
    "MMMMM Recipe via Meal Master (tm) v8.05",
    "mmmmm meal master",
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
    "\xba From: OTHER POSTER \xba",
    "\xba From: CHRIS POSTER \xba",
    "=========== From: OTHER POSTER",
    std::string(185, 'x') + "===========",
    std::string(190, 'z') + "-----------",
    "  2 c  Flour",
    "",
    std::string(200, 'x'),
    std::string(179, '=') + "==",
    "continued " + std::string(185, 'y') + " message",
    // A start line in the second piece of a long line.
    std::string(179, 'x') + "MMMMM----- Recipe via Meal-Master (tm) v8.05",
};

// Whole message headers, which set the sender in force or name the next
// message's: from one sender and from another, in a box frame whose first
// inside line names the sender, after a top line that names another, with
// the top's mark in the second piece of a long line, with only a date, and
// with a sender that ends in a blank.
const std::string headers[] = {
    "===================\n BBS: Kitchen\nFrom: CHRIS POSTER   Refer#: NONE\n-----------",
    "===================\n BBS: Kitchen\nFrom: OTHER POSTER   Refer#: NONE\n-----------",
    "\xc9\xcd\xcd\xbb\n\xba From: OTHER POSTER \xba\n\xba Subj: Soup \xba\n\xc8\xcd\xcd\xbc",
    "\xc9\xcd\xcd\xbb\n\xba From: CHRIS POSTER \xba\n\xc8\xcd\xcd\xbc",
    "=========== From: OTHER POSTER\n BBS: X\nFrom: CHRIS POSTER  Refer#: NONE\n-----------",
    std::string(185, 'x') + "===================\n BBS: X\nFrom: OTHER POSTER\n-----------",
    "===================\n BBS: X\nDate: 07-09-93 (10:00)\n-----------",
    "===================\n BBS: X\nFrom: CHRIS \n-----------",
    "===================\n BBS: X\nFrom: CHRISTINE  Refer#: NONE\n-----------",
};

const std::vector<std::string> optionsets[] = {
    {}, {"-o", "-t", "--index=ix"}, {"-lLeft", "-rRight"}};

// The lines that end a recipe, and the one that starts it, come seldom, so
// that most splices begin inside a recipe and read far.
bool seldom(const std::string& line) {
  return line == kinds[0] || line == kinds[2] || line == kinds[3] || line == "-----" ||
         line == "MMMMM" || line == "-----------" || line == kinds[std::size(kinds) - 1];
}

std::string build(std::mt19937& rng, std::size_t lines) {
  std::string in = rng() % 2 == 0 ? headers[0] + "\n" : "";
  in += kinds[0] + "\n";
  for (std::size_t i = 0; i < lines; ++i) {
    if (rng() % 6 == 0) {
      in += headers[rng() % std::size(headers)] + "\n";
      continue;
    }
    // Long stretches of one kind, as hostile inputs have, and mixtures.
    const std::string* pick = &kinds[rng() % std::size(kinds)];
    if (seldom(*pick) && rng() % 6 != 0) pick = &kinds[4 + rng() % 2];
    const std::string& line = *pick;
    std::size_t repeat = rng() % 4 == 0 ? 1 + rng() % 50 : 1;
    for (std::size_t r = 0; r < repeat; ++r) in += line + (rng() % 8 == 0 ? "\r\n" : "\n");
  }
  if (rng() % 2 == 0 && !in.empty()) in.pop_back();
  return in;
}

TEST(Splice, AgreesWithTakingEachPiece) {
  std::mt19937 rng(20261224);
  for (int round = 0; round < 600; ++round) {
    std::string in = build(rng, 1 + rng() % 100);
    for (const auto& words : optionsets) {
      for (std::size_t buf : {LineReader::minbufsize, std::size_t{0}}) {
        Outcome program = runfilter(in, words, buf);
        Outcome pieces = runfilter(in, words, buf, true, {}, SpliceBy::pieces);
        ASSERT_EQ(difference(program, pieces), "") << "round " << round << ":\n" << in;
      }
    }
  }
}

// Every line of a recipe says it is continued, with and without a header
// top or bottom between: each line begins a splice that gives up.
TEST(Splice, EveryLineContinuedAgrees) {
  const std::string between[] = {"",
                                 "===========\n",
                                 "===========\n-----------\n",
                                 "\xc9\xcd\xbb\n",
                                 "===========\nmmmmm meal master\n",
                                 "MMMMM Meal Master\n"};
  for (const std::string& b : between) {
    std::string in = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n";
    for (int i = 0; i < 300; ++i) in += "Continued in next message...\n" + b;
    in += "MMMMM\n";
    for (const auto& words : optionsets) {
      // Small buffers run short inside splices, which then hold what they
      // read, and the next splice begins with pieces held.
      for (std::size_t buf : {LineReader::minbufsize, std::size_t{700}, std::size_t{0}}) {
        Outcome program = runfilter(in, words, buf);
        Outcome pieces = runfilter(in, words, buf, true, {}, SpliceBy::pieces);
        EXPECT_EQ(difference(program, pieces), "") << b << " buffer " << buf;
        EXPECT_GT(program.linesread, 300);
      }
    }
  }
}

// A phase's budget of twenty pieces that ends where the input ends: the top
// or the bottom of the next header is the last piece or the one after it,
// with or without a line end, the header from the same sender or another,
// in a box frame or between lines of '=' and '-'.
TEST(Splice, BudgetEndingAtTheEndOfTheInputAgrees) {
  const std::string head =
      "===================\n BBS: X\nFrom: CHRIS POSTER   Refer#: NONE\n-----------\n"
      "MMMMM----- Recipe via Meal-Master (tm) v8.05\nContinued in next message...\n";
  const char* senders[] = {"From: CHRIS POSTER  Refer#: NONE", "From: OTHER POSTER  Refer#: NONE"};
  const std::pair<const char*, const char*> frames[] = {{"===========", "-----------"},
                                                        {"\xc9\xcd\xbb", "\xc8\xcd\xbc"}};
  for (std::size_t before = 16; before <= 21; ++before) {
    for (std::size_t inside = 16; inside <= 21; ++inside) {
      for (const char* sender : senders) {
        for (const auto& [top, foot] : frames) {
          for (bool lastend : {true, false}) {
            std::string in = head;
            for (std::size_t i = 0; i < before; ++i) in += "tagline\n";
            in += std::string(top) + "\n" + sender + "\n";
            for (std::size_t i = 1; i < inside; ++i) in += " header line\n";
            in += foot;
            if (lastend) in += "\n";
            for (const auto& words : optionsets) {
              Outcome program = runfilter(in, words);
              Outcome pieces = runfilter(in, words, 0, true, {}, SpliceBy::pieces);
              ASSERT_EQ(difference(program, pieces), "") << in;
            }
          }
        }
      }
    }
  }
}

// A splice that gives up after the reader's buffer ran short holds what it
// read; a later line of the recipe that says "continued" begins a splice
// with those pieces held, and finds the next header's top among them and
// its bottom past them, in the reader's buffer. When that header names
// another sender, the splice keeps the message from its top on: some of it
// held already, the rest read from the buffer. The first header's bottom
// is past the first splice's reach, so that it gives up; lines of padding
// of several lengths before it move the buffer's edge through the window.
// The line after the bottom ends otherwise than the bottom, so that a
// splice that read it would write its notice with the wrong line end.
TEST(Splice, MissingPartFromPiecesHeldAgrees) {
  const std::string head =
      "===================\n BBS: X\nFrom: CHRIS POSTER   Refer#: NONE\n-----------\n"
      "MMMMM----- Recipe via Meal-Master (tm) v8.05\n";
  for (std::size_t pad = 0; pad < 40; ++pad) {
    for (std::size_t width : {1, 7, 30}) {
      for (const char* next : {"\n", "\r\n"}) {
        std::string in = head;
        for (std::size_t i = 0; i < pad; ++i) in += std::string(width, 'p') + "\n";
        in += "Continued in next message...\n  1 c  Milk\n  2 c  Flour\n  1 ts Salt\n";
        // The top the first splice finds; no bottom within twenty pieces.
        in += "===========\n";
        for (int i = 0; i < 4; ++i) in += "  " + std::to_string(i) + " ts Sugar\n";
        // The second splice begins here, five pieces after that top.
        in += "Continued in next message...\n";
        for (int i = 0; i < 4; ++i) in += "  " + std::to_string(i) + " tb Butter\n";
        in += "===================\n BBS: X\nFrom: OTHER POSTER   Refer#: NONE\n";
        for (int i = 0; i < 12; ++i) in += " Subj: Soup\n";
        in += "-----------\nMMMMM----- Recipe via Meal-Master (tm) v8.05" + std::string(next) +
              "MMMMM\n";
        // Enough after it that the reader stays steady past the window.
        for (int i = 0; i < 60; ++i) in += "A line of the next message's text\n";
        for (const auto& words : optionsets) {
          for (std::size_t buf : {LineReader::minbufsize, std::size_t{1024}, std::size_t{0}}) {
            Outcome program = runfilter(in, words, buf);
            Outcome pieces = runfilter(in, words, buf, true, {}, SpliceBy::pieces);
            ASSERT_EQ(difference(program, pieces), "") << "pad " << pad << " width " << width << in;
            // With -l and -r no sender is in force, and the parts are joined.
            bool credited = std::find(words.begin(), words.end(), "-lLeft") == words.end();
            EXPECT_EQ(program.credited.find("Recipe continuation is missing") != std::string::npos,
                      credited)
                << "pad " << pad << " width " << width;
          }
        }
      }
    }
  }
}

// A splice that begins with pieces held, as above, finds the next header's
// top among them and its bottom in the reader's buffer as the last piece of
// its reach or the one after it: the budget is counted from the top, held
// or not.
TEST(Splice, BottomAtTheEdgeOfReachPastPiecesHeldAgrees) {
  const std::string head =
      "===================\n BBS: X\nFrom: CHRIS POSTER   Refer#: NONE\n-----------\n"
      "MMMMM----- Recipe via Meal-Master (tm) v8.05\n";
  for (std::size_t pad = 0; pad < 24; ++pad) {
    for (std::size_t inside = 18; inside <= 21; ++inside) {
      for (const char* sender : {"From: CHRIS POSTER", "From: OTHER POSTER"}) {
        std::string in = head;
        for (std::size_t i = 0; i < pad; ++i) in += std::string(9, 'p') + "\n";
        in += "Continued in next message...\n  1 c  Milk\n";
        // The top the first splice finds; no bottom within twenty pieces.
        in += "===========\n  1 ts Salt\n  2 ts Sugar\n";
        // The second splice begins here, with the pieces after it held.
        in += "Continued in next message...\n";
        for (int i = 0; i < 3; ++i) in += "  " + std::to_string(i) + " tb Butter\n";
        in += "===================\n";
        in += std::string(sender) + "\n";
        for (std::size_t i = 2; i < inside; ++i) in += " Subj: Soup\n";
        in += "-----------\n  1 c  Water\nMMMMM\n";
        for (int i = 0; i < 60; ++i) in += "A line of the next message's text\n";
        for (std::size_t buf : {LineReader::minbufsize, std::size_t{700}, std::size_t{0}}) {
          Outcome program = runfilter(in, {"-o"}, buf);
          Outcome pieces = runfilter(in, {"-o"}, buf, true, {}, SpliceBy::pieces);
          ASSERT_EQ(difference(program, pieces), "")
              << "pad " << pad << " inside " << inside << " buffer " << buf << "\n"
              << in;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rc::test

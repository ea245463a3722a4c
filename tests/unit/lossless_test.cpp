// The lossless property, on hand-made breaks, on every golden case and on
// every file of the shared corpus of real captures and recipe files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "inprocess.h"
#include "lossless.h"
#include "property.h"

namespace rc::test {
namespace {

namespace fs = std::filesystem;

const std::string blank = "\n" + std::string(42, ' ') + "\n";
const std::string start = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n";

TEST(Lossless, AcceptsTheProgramsOwnTexts) {
  std::string in = start + "x\n" + "MMMMM\n";
  EXPECT_TRUE(checklossless(in, start + "x\n" + blank + "MMMMM\n", blank).ok);
  EXPECT_TRUE(checklossless(in, start + "x\n" + blank + "MMMMM\n", std::nullopt).ok);
  std::string cut = start + "x\n" + start;
  EXPECT_TRUE(checklossless(cut,
                            start + "x\n" + "  \n    Unexpected end of recipe" + blank + "-----\n" +
                                start + blank,
                            blank)
                  .ok);
  // A header's credit line: 38 bytes at least, 78 characters at most.
  const std::string longdate = "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00h";
  for (const std::string& credit :
       {std::string("\n  ").append(39, 'S').append(longdate).append("\n"),
        std::string("\n  From: A").append(31, ' ').append("\n"),
        std::string("\n  From: A").append(31, ' ').append("Date: 4/5/93\n\n")}) {
    std::string out = std::string(start).append("x\n").append(credit).append("MMMMM\n");
    EXPECT_TRUE(checklossless(in, out, std::nullopt).ok) << credit;
    EXPECT_TRUE(checklossless(crlf(in), crlf(out), std::nullopt).ok) << credit;
  }
  std::string spliced = start + "Continued in next message\n" + "tag\n" + std::string(19, '=') +
                        "\n BBS: x\n" + std::string(11, '-') + "\n" + "y\n" + "MMMMM\n";
  Verdict v = checklossless(spliced, start + "y\n" + blank + "MMMMM\n", blank);
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.dropped, 5u);
}

TEST(Lossless, CatchesLoss) {
  std::string in = start + "one\n" + "two\n" + "MMMMM\n";
  struct {
    const char* name;
    std::string out;
  } broken[] = {
      {"byte changed", start + "one\n" + "twO\n" + blank + "MMMMM\n"},
      {"line lost", start + "one\n" + blank + "MMMMM\n"},
      {"lines swapped", start + "two\n" + "one\n" + blank + "MMMMM\n"},
      {"line doubled", start + "one\n" + "two\n" + "two\n" + blank + "MMMMM\n"},
      {"line end changed", start + "one\r\n" + "two\n" + blank + "MMMMM\n"},
      {"foreign text", start + "one\n" + "two\n" + "hello\n" + "MMMMM\n"},
      {"other credit", start + "one\n" + "two\n" + "\n  me\n" + "MMMMM\n"},
      {"credit of 37 bytes",
       start + "one\n" + "two\n" + "\n  " + std::string(37, 'x') + "\n" + "MMMMM\n"},
      {"credit of 79 characters",
       start + "one\n" + "two\n" + "\n  " + std::string(40, 'x') +
           "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00h\n" + "MMMMM\n"},
      {"no credit line", start + "one\n" + "two\n" + "MMMMM\n"},
      {"credit before the start line", blank + start + "one\n" + "two\n" + "MMMMM\n"},
      {"credit after the end line", start + "one\n" + "two\n" + "MMMMM\n" + blank},
      {"two credit lines", start + "one\n" + blank + "two\n" + blank + "MMMMM\n"},
      {"credit ends its lines unlike the input",
       start + "one\n" + "two\n" + crlf(blank) + "MMMMM\n"},
  };
  for (const auto& b : broken) {
    EXPECT_FALSE(checklossless(in, b.out, blank).ok) << b.name;
    EXPECT_FALSE(checklossless(in, b.out, std::nullopt).ok) << b.name << ", any credit";
  }
  // Only a line that says the recipe goes on may begin a dropped run, and
  // the run ends only where the continued text can start.
  std::string said =
      start + "Continued on the next page\n" + std::string(11, '-') + "\n" + "y\n" + "MMMMM\n";
  EXPECT_FALSE(checklossless(said, start + "y\n" + blank + "MMMMM\n", blank).ok);
  std::string early = start + "Continued in next message\n" + "tag\n" + "y\n" + "MMMMM\n";
  EXPECT_FALSE(checklossless(early, start + "y\n" + blank + "MMMMM\n", blank).ok);
}

// A splice drops exactly what it found: a header within twenty lines for its
// top and twenty for its bottom, or the lines before a start line, with the
// notice in their place. Anything else it gives back.
TEST(Lossless, DropsOnlyWhatASpliceDrops) {
  const std::string said = "Continued in next message\n";
  const std::string top = std::string(19, '=') + "\n BBS: x\n";
  const std::string foot = std::string(11, '-') + "\n";
  const std::string missing = " \n    Recipe continuation is missing";
  const std::string from = "From: SOMEONE\n";
  // A line of two pieces: the second holds eleven '='.
  const std::string long_said =
      "Continued in next message " + std::string(153, 'x') + std::string(11, '=') + "\n";
  auto lines = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  };
  struct {
    const char* name;
    std::string in;
    std::string out;
    bool ok;
  } rows[] = {
      {"header found", start + said + top + foot + "y\n", start + "y\n" + blank, true},
      {"header top after twenty lines", start + said + lines(20) + top + foot + "y\n",
       start + "y\n" + blank, false},
      {"header top as the twentieth line", start + said + lines(19) + top + foot + "y\n",
       start + "y\n" + blank, true},
      {"header bottom after twenty lines", start + said + top + lines(20) + foot + "y\n",
       start + "y\n" + blank, false},
      {"no header bottom before the end", start + said + top + "y\n", start + blank, false},
      {"drop past the first header's bottom", start + said + top + foot + "y\n" + foot + "z\n",
       start + "z\n" + blank, false},
      {"the line naming the previous message",
       start + said + top + foot + "Continued from previous message\n" + "y\n",
       start + "y\n" + blank, true},
      {"from the line naming the previous message",
       start + "(Continued from last message)\n" + top + foot + "y\n", start + "y\n" + blank,
       false},
      {"start line on the way, with the notice", start + said + "tag\n" + start,
       start + missing + blank + "-----\n" + start + blank, true},
      {"start line on the way, no notice", start + said + "tag\n" + start,
       start + blank + "-----\n" + start + blank, false},
      // The next header names a sender, who may be another: the recipe is cut
      // short before that header, which is read again.
      {"next message given back", start + said + "tag\n" + top + from + foot + "y\n",
       start + missing + blank + "-----\n" + top + from + foot + "y\n", true},
      {"next message given back without the notice",
       start + said + "tag\n" + top + from + foot + "y\n",
       start + blank + "-----\n" + top + from + foot + "y\n", false},
      {"given back from past the header top", start + said + "tag\n" + top + from + foot + "y\n",
       start + missing + blank + "-----\n" + from + foot + "y\n", false},
      {"given back without a sender", start + said + "tag\n" + top + foot + "y\n",
       start + missing + blank + "-----\n" + top + foot + "y\n", false},
      // Lines are taken whole: the rest of the line that said "continued" is
      // not tested for the header top.
      {"rest of the continued line", start + long_said + "tag\n" + top + foot + "y\n",
       start + "y\n" + blank, true},
      {"header top in the rest of the continued line", start + long_said + "tag\n" + foot + "y\n",
       start + "y\n" + blank, false},
  };
  for (const auto& r : rows) EXPECT_EQ(checklossless(r.in, r.out, blank).ok, r.ok) << r.name;
}

TEST(Lossless, EveryGoldenCase) {
  int checked = 0;
  for (const auto& e : fs::directory_iterator(RC_GOLDEN_DIR)) {
    fs::path in = e.path() / "in" / "in.txt";
    if (!fs::exists(in) || !fs::is_directory(e.path() / "out")) continue;
    bool twins = !fs::exists(e.path() / "notwin");
    if (slurp(e.path() / "status") != "0\n") continue;  // a failed run wrote nothing
    std::vector<std::string> words;
    std::istringstream cmd(slurp(e.path() / "cmd"));
    std::string w;
    std::getline(cmd, w);  // the input name
    while (std::getline(cmd, w)) words.push_back(w);
    for (const auto& f : fs::directory_iterator(e.path() / "out")) {
      std::string name = f.path().filename().string();
      if (name != "out.txt" && name.rfind("MM", 0) != 0) continue;
      Outcome o = runfilter("", words);
      auto credits = o.noheader ? std::optional<std::string>(o.credits) : std::nullopt;
      std::string input = slurp(in);
      std::string credited = slurp(f.path());
      Verdict v = checklossless(input, credited, credits);
      EXPECT_TRUE(v.ok) << e.path().filename() << ": " << v.why;
      if (twins && input.find('\r') == std::string::npos) {
        Verdict twin = checklossless(crlf(input), crlf(credited), credits);
        EXPECT_TRUE(twin.ok) << e.path().filename() << ": " << twin.why;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

const char* const runnames[] = {"headers", "recipe_file_and_titles", "own_text"};

std::string corpusrun(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
  return runnames[info.index];
}

// Inputs many buffers long, made of every golden input over and over, so that
// lines, recipes, headers and splices cross the reader's buffer edges.
TEST(Lossless, InputsAcrossBufferEdges) {
  std::string input;
  std::vector<std::string> pieces;
  for (const auto& e : fs::directory_iterator(RC_GOLDEN_DIR)) {
    fs::path in = e.path() / "in" / "in.txt";
    if (fs::exists(in)) pieces.push_back(slurp(in));
  }
  std::sort(pieces.begin(), pieces.end());
  ASSERT_FALSE(pieces.empty());
  for (std::size_t i = 0; input.size() < 3 * (1u << 20) + 12345; ++i) {
    input += pieces[(i * 7) % pieces.size()];
    if (input.back() != '\n') input += "\n";
  }
  // With the usual buffer, and with small ones that every header and recipe
  // crosses.
  for (const std::string& text : {input, crlf(input)}) {
    for (const auto& words :
         {std::vector<std::string>{"out", "-o"}, std::vector<std::string>{"out", "-lOwn text"}}) {
      Outcome usual = runfilter(text, words);
      auto credits = usual.noheader ? std::optional<std::string>(usual.credits) : std::nullopt;
      Verdict v = checklossless(text, usual.credited, credits);
      EXPECT_TRUE(v.ok) << v.why;
      EXPECT_GT(usual.recipes, 1000);
      EXPECT_LT(v.states, 4 * v.pieces);  // the search stays linear
      // Neither the buffer's size nor taking plain lines in runs nor the way
      // of the I/O changes anything that is written or counted.
      for (std::size_t bufsize : {std::size_t{0}, std::size_t{512}, std::size_t{4099}}) {
        for (Io io : {Io{true, true}, Io{true, false}, Io{false, true}, Io{false, false}}) {
          if (bufsize == 0 && io.behind && io.ahead) continue;  // that is `usual`
          EXPECT_EQ(difference(runfilter(text, words, bufsize, true, io), usual), "")
              << bufsize << " behind " << io.behind << " ahead " << io.ahead;
        }
      }
      EXPECT_EQ(difference(runfilter(text, words, 0, false), usual), "");
    }
  }
}

class Corpus : public ::testing::TestWithParam<std::vector<std::string>> {};

// The shared corpus beside the project, or where RC_TEST_CORPUS says.
fs::path corpusdir() {
  const char* v = std::getenv("RC_TEST_CORPUS");
  return v != nullptr && *v != '\0' ? fs::path(v) : fs::path(RC_CORPUS_DIR);
}

// Continuous integration has the corpus beside the project, as a developer
// does: there a run without it is a failure, not a pass without these tests.
bool incontinuousintegration() {
  const char* v = std::getenv("CI");
  return v != nullptr && std::strcmp(v, "true") == 0;
}

// Every file of the corpus, with headers scanned and with an own credit text:
// the run ends, nothing but the program's texts and spliced runs differ, and
// taking plain lines in runs changes nothing.
TEST_P(Corpus, IsLossless) {
  const fs::path dir = corpusdir();
  if (!fs::is_directory(dir)) {
    if (incontinuousintegration()) FAIL() << "no corpus at " << dir << ", and CI=true";
    GTEST_SKIP() << "no corpus at " << dir;
  }
  std::size_t files = 0, lines = 0, recipes = 0, dropped = 0, leftout = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() == "PROVENANCE.md") continue;
    std::string input = slurp(e.path());
    Outcome o = runfilter(input, GetParam());
    auto credits = o.noheader ? std::optional<std::string>(o.credits) : std::nullopt;
    Verdict v = checklossless(input, o.credited, credits);
    EXPECT_TRUE(v.ok) << e.path().filename() << ": " << v.why;
    EXPECT_EQ(difference(runfilter(input, GetParam(), 0, false), o), "") << e.path().filename();
    EXPECT_EQ(difference(runfilter(input, GetParam(), 0, true, Io{false, false}), o), "")
        << e.path().filename();
    // Its index tells of every recipe, and changes nothing else.
    std::vector<std::string> indexed = GetParam();
    indexed.push_back("--index=ix.jsonl");
    Outcome oi = runfilter(input, indexed);
    EXPECT_EQ(indexwrong(input, oi), "") << e.path().filename();
    oi.index.clear();
    Outcome named = o;
    named.messages = withindexline(o.messages, "ix.jsonl");
    EXPECT_EQ(difference(oi, named), "") << e.path().filename();
    // --unique leaves out of the recipe-only file exactly the recipes the
    // index names duplicates, and changes nothing else; the file twice over
    // repeats every recipe of it.
    EXPECT_EQ(uniquewrong(input, GetParam()), "") << e.path().filename();
    EXPECT_EQ(uniquewrong(input + input, GetParam()), "") << e.path().filename();
    std::vector<std::string> unique = GetParam();
    unique.emplace_back("--unique");
    Outcome once = runfilter(input, unique);
    Outcome twice = runfilter(input + input, unique);
    EXPECT_EQ(twice.leftout, once.recipes + once.leftout) << e.path().filename();
    leftout += static_cast<std::size_t>(once.leftout);
    ++files;
    lines += static_cast<std::size_t>(o.linesread);
    recipes += static_cast<std::size_t>(o.recipes);
    dropped += v.dropped;
  }
  std::cout << "corpus: " << files << " files, " << lines << " lines read, " << recipes
            << " recipes, " << dropped << " pieces spliced out, " << leftout
            << " repeated recipes\n";
  EXPECT_GT(recipes, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Runs, Corpus,
                         ::testing::Values(std::vector<std::string>{"out"},
                                           std::vector<std::string>{"out", "-o", "-t"},
                                           std::vector<std::string>{"out", "-lFrom the corpus"}),
                         corpusrun);

}  // namespace
}  // namespace rc::test

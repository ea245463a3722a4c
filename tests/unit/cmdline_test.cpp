// The command line: a table of command lines with the names, flags, credit
// line and messages each must give, and the cutting rules of the credit line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/recipecredit.h"
#include "testutil.h"

namespace rc {
namespace {

// The credit line for a left and right text that need no cutting.
std::string padded(std::string left, const std::string& right) {
  if (left.size() < 40) left.resize(40, ' ');
  return "\n  " + left + right + "\n";
}

const std::string blankcredits = "\n" + std::string(42, ' ') + "\n";

std::string unexpected(const std::string& word) {
  return "\nUnexpected cmd arg: '," + word + ",'\n";
}

std::string refused(const std::string& word) {
  return " " + word + " entered, but no value provided so it was ignored\n";
}

struct Row {
  const char* name;
  std::vector<std::string> words;  // after the program's name
  std::string infile;
  std::string outfile = "MM0405.1";
  std::string recfile = "MR0405.1";
  int onlysw = 0;
  int noheader = 0;
  int titleout = 0;
  std::string credits = blankcredits;
  std::string out;  // messages on standard output
};

const Row rows[] = {
    {.name = "input_only", .words = {"in.txt"}, .infile = "in.txt"},
    {.name = "input_and_output",
     .words = {"in.txt", "out.txt"},
     .infile = "in.txt",
     .outfile = "out.txt"},
    {.name = "left_and_right_words",
     .words = {"in.txt", "-lFrom", "my", "box", "-rFound", "4/5/93"},
     .infile = "in.txt",
     .noheader = 1,
     .credits = padded("From my box", "Found 4/5/93")},
    {.name = "left_without_value",
     .words = {"in.txt", "-l"},
     .infile = "in.txt",
     .out = refused("-l")},
    {.name = "refused_option_ends_text",
     .words = {"in.txt", "-l", "x"},
     .infile = "in.txt",
     .outfile = "x",
     .out = refused("-l")},
    {.name = "text_swallows_words",
     .words = {"in.txt", "-lFrom", "box", "out.txt"},
     .infile = "in.txt",
     .noheader = 1,
     .credits = padded("From box out.txt", "")},
    {.name = "text_first_leaves_no_input",
     .words = {"-lFrom", "box", "in.txt"},
     .infile = "",
     .noheader = 1,
     .credits = padded("From box in.txt", "")},
    {.name = "dash_word_ends_text",
     .words = {"-lCost", "-5", "each"},
     .infile = "each",
     .noheader = 1,
     .credits = padded("Cost", ""),
     .out = unexpected("-5")},
    {.name = "second_character_chooses",
     .words = {"in.txt", "-output"},
     .infile = "in.txt",
     .onlysw = 1},
    {.name = "file_from_third_character",
     .words = {"in.txt", "-file.txt"},
     .infile = "in.txt",
     .recfile = "ile.txt",
     .onlysw = 1},
    {.name = "surplus_name",
     .words = {"in.txt", "out.txt", "extra"},
     .infile = "in.txt",
     .outfile = "out.txt",
     .out = unexpected("extra")},
    {.name = "unknown_option",
     .words = {"in.txt", "-x"},
     .infile = "in.txt",
     .out = unexpected("-x")},
    {.name = "lone_dash", .words = {"in.txt", "-"}, .infile = "in.txt", .out = unexpected("-")},
    {.name = "recipe_file_named",
     .words = {"in.txt", "-fREC.TXT"},
     .infile = "in.txt",
     .recfile = "REC.TXT",
     .onlysw = 1},
    {.name = "upper_case_options",
     .words = {"-FREC.TXT", "in.txt", "-T", "-O", "-LLeft", "-RRight"},
     .infile = "in.txt",
     .recfile = "REC.TXT",
     .onlysw = 1,
     .noheader = 1,
     .titleout = 1,
     .credits = padded("Left", "Right")},
    {.name = "file_without_value",
     .words = {"in.txt", "-f"},
     .infile = "in.txt",
     .out = refused("-f")},
    {.name = "right_without_value",
     .words = {"in.txt", "-R"},
     .infile = "in.txt",
     .out = refused("-R")},
    {.name = "titles", .words = {"in.txt", "-t"}, .infile = "in.txt", .titleout = 1},
    {.name = "titles_ignore_rest", .words = {"in.txt", "-tx"}, .infile = "in.txt", .titleout = 1},
    {.name = "repeated_left_replaces",
     .words = {"in.txt", "-lOne", "two", "-lThree"},
     .infile = "in.txt",
     .noheader = 1,
     .credits = padded("Three", "")},
    {.name = "right_words_then_option",
     .words = {"in.txt", "-rA", "b", "-t", "c"},
     .infile = "in.txt",
     .outfile = "c",
     .noheader = 1,
     .titleout = 1,
     .credits = padded("", "A b")},
    {.name = "right_after_left",
     .words = {"-lL", "-rR", "x", "-t", "in.txt"},
     .infile = "in.txt",
     .noheader = 1,
     .titleout = 1,
     .credits = padded("L", "R x")},
    {.name = "empty_word_is_a_name", .words = {"in.txt", ""}, .infile = "in.txt", .outfile = ""},
    {.name = "only_options", .words = {"-t", "-o"}, .infile = "", .onlysw = 1, .titleout = 1},
};

// Rows print as their names, which keeps the names of the tests short.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class SetParms : public ::testing::TestWithParam<Row> {};

// What setparms made of a command line, on 5 April.
struct Parsed {
  std::string infile;
  std::string outfile = "MM";
  std::string recfile = "MR0405.1";
  int onlysw = 7;  // setparms must set both flags
  int noheader = 7;
  int titleout = 0;
  std::string credits;
  std::string out;
};

Parsed parse(std::vector<std::string> words) {
  RunState st;
  test::Capture out;
  st.out = out.file();
  st.mon = "4";
  st.day = "5";
  std::string prog = "recipecredit";
  std::vector<char*> argv{prog.data()};
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Parsed p;
  setparms(st, argv.data(), p.onlysw, p.noheader, st.credits, p.infile, p.outfile, p.recfile);
  p.titleout = st.titleout;
  p.credits = st.credits;
  p.out = out.text();
  return p;
}

TEST_P(SetParms, Reads) {
  const Row& row = GetParam();
  Parsed p = parse(row.words);
  EXPECT_EQ(p.infile, row.infile);
  EXPECT_EQ(p.outfile, row.outfile);
  EXPECT_EQ(p.recfile, row.recfile);
  EXPECT_EQ(p.onlysw, row.onlysw);
  EXPECT_EQ(p.noheader, row.noheader);
  EXPECT_EQ(p.titleout, row.titleout);
  EXPECT_EQ(p.credits, row.credits);
  EXPECT_EQ(p.out, row.out);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SetParms, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

struct CutRow {
  const char* name;
  std::size_t l, r;          // lengths given
  std::size_t keptl, keptr;  // lengths kept
  bool notice;
};

// Left texts are made of 'L', right texts of 'R'.
const CutRow cuts[] = {
    {"both_empty", 0, 0, 0, 0, false},           {"long_left_cut", 50, 30, 47, 30, true},
    {"both_forty", 40, 40, 39, 39, true},        {"both_39_nothing_removed", 39, 39, 39, 39, true},
    {"left_39_right_38", 39, 38, 39, 38, true},  {"long_right_cut", 10, 70, 10, 67, true},
    {"long_right_fits", 10, 60, 10, 60, false},  {"both_38", 38, 38, 38, 38, false},
    {"left_40_right_36", 40, 36, 40, 36, false}, {"left_at_cap", 179, 0, 77, 0, true},
    {"right_at_cap", 0, 179, 0, 77, true},
};

void PrintTo(const CutRow& row, std::ostream* os) {
  *os << row.name;
}

class Credits : public ::testing::TestWithParam<CutRow> {};

TEST_P(Credits, Cut) {
  const CutRow& row = GetParam();
  RunState st;
  test::Capture out;
  st.out = out.file();
  std::string credits;
  composecredits(st, std::string(row.l, 'L'), std::string(row.r, 'R'), credits);
  std::string left(row.keptl, 'L');
  if (!row.notice && left.size() < 40) left.resize(40, ' ');
  std::string expect = "\n  " + left + std::string(row.keptr, 'R') + "\n";
  EXPECT_EQ(credits, expect);
  EXPECT_LE(credits.size(), 2 + 118 + 2u);
  EXPECT_EQ(out.text(),
            row.notice ? "\nCredit line input was truncated to:\n" + expect + "\n\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Rules, Credits, ::testing::ValuesIn(cuts),
                         [](const auto& info) { return std::string(info.param.name); });

// Very long words, many words and many options stay within the texts' limit.
TEST(SetParms, HugeWordsAreCapped) {
  std::string huge(100000, 'w');
  std::vector<std::string> words{huge, "-l" + huge};
  words.insert(words.end(), 2000, "word");
  words.insert(words.end(), 100, "-");
  Parsed p = parse(words);
  EXPECT_EQ(p.infile, huge);
  EXPECT_EQ(p.outfile, "MM0405.1");
  EXPECT_EQ(p.credits, "\n  " + std::string(77, 'w') + "\n");
  EXPECT_NE(p.out.find("truncated"), std::string::npos);
}

TEST(Display, ShowsBaseName) {
  for (const char* path : {"/usr/local/bin/recipecredit", "recipecredit.exe", "./recipecredit"}) {
    RunState st;
    test::Capture out;
    st.out = out.file();
    display(st, path);
    EXPECT_NE(out.text().find(" Usage: recipecredit infile [outfile]"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace rc

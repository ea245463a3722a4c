// The command line: a table of command lines with the names, flags, credit
// line and messages each must give, and the cutting rules of the credit line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run.h"
#include "testutil.h"

namespace rc {
namespace {

// The credit line for a left and right text that need no cutting.
std::string padded(std::string left, const std::string& right) {
  // Fills the left text with blanks to 40 columns so that the right text starts in column 41 of
  // the credit area. "Left" gets 36 blanks before "Right". A left text of 40 or more gets none,
  // and no limit on the whole is applied, so rows whose texts are cut can't build their expected
  // line here.
  if (left.size() < 40) left.resize(40, ' ');
  return "\n  " + left + right + "\n";
}

// Equal to padded("", ""): two blanks of indent plus 40 of empty left column make the 42. A
// command line without credit texts still gives this line, not an empty string.
const std::string blankcredits = "\n" + std::string(42, ' ') + "\n";

// The commas inside the quotes belong to the message, so "-x" is reported as ',-x,'. The text is
// compared exactly, newlines included.
std::string unexpected(const std::string& word) {
  return "\nUnexpected cmd arg: '," + word + ",'\n";
}

// A refused option changes nothing but the output: the rows using this leave the flags, the recipe
// file and the index at their defaults.
std::string refused(const std::string& word) {
  return " " + word + " entered, but no value provided so it was ignored\n";
}

// The defaults are what a command line without options must give, so a row names just what differs
// from them. Designated initializers must follow the order of declaration, so a new field has to
// be placed where the rows can still list it in order.
struct Row {
  const char* name;
  std::vector<std::string> words;  // after the program's name
  // Left empty, it demands that no input name was found, as when a leading text takes all the
  // words after it.
  std::string infile;
  // The digits are the month and day that parse() sets, 4 and 5, written with two digits each.
  // Changing the date there changes this default and the next one.
  std::string outfile = "MM0405.1";
  std::string recfile = "MR0405.1";
  bool recipeonly = false;
  bool noheader = false;
  bool titles = false;
  bool unique = false;
  std::string credits = blankcredits;
  // Compared as a whole, so a row that leaves it empty demands that nothing was printed.
  std::string out;    // messages on standard output
  // Empty also means that the index flag must be off; the test derives the flag from this name
  // instead of keeping a separate field.
  std::string index;  // the index file, when one is wanted
};

// Words are read from left to right, and a text stays open until a word starting with a dash. In
// "in.txt -lFrom box out.txt" the last word therefore joins the text and the output name stays
// MM0405.1. After a refused "-l" no text is open, so in "in.txt -l x" the x becomes the output
// name. Each name becomes part of a test's name: it must be unique and hold only letters, digits
// and underscores.
const Row rows[] = {
    {.name = "input_only", .words = {"in.txt"}, .infile = "in.txt"},
    // The index is asked for by one whole word.
    {.name = "index",
     .words = {"in.txt", "--index=ix.jsonl"},
     .infile = "in.txt",
     .index = "ix.jsonl"},
    {.name = "index_before_input",
     .words = {"--index=ix", "in.txt", "out.txt"},
     .infile = "in.txt",
     .outfile = "out.txt",
     .index = "ix"},
    {.name = "index_without_value",
     .words = {"in.txt", "--index"},
     .infile = "in.txt",
     .out = refused("--index")},
    {.name = "index_with_empty_value",
     .words = {"in.txt", "--index="},
     .infile = "in.txt",
     .out = refused("--index=")},
    {.name = "index_word_longer",
     .words = {"in.txt", "--indexes"},
     .infile = "in.txt",
     .out = unexpected("--indexes")},
    {.name = "index_ends_a_text",
     .words = {"in.txt", "-lFrom", "--index=ix", "out.txt"},
     .infile = "in.txt",
     .outfile = "out.txt",
     .noheader = true,
     .credits = padded("From", ""),
     .index = "ix"},
    // "--unique" is one whole word; it asks for the recipe-only file and
    // ends a text, as every option does.
    {.name = "unique",
     .words = {"in.txt", "--unique"},
     .infile = "in.txt",
     .recipeonly = true,
     .unique = true},
    {.name = "unique_ends_left_text",
     .words = {"in.txt", "-lFrom", "my", "box", "--unique", "out.txt"},
     .infile = "in.txt",
     .outfile = "out.txt",
     .recipeonly = true,
     .noheader = true,
     .unique = true,
     .credits = padded("From my box", "")},
    {.name = "unique_ends_right_text",
     .words = {"in.txt", "-rFound", "4/5/93", "--unique", "out.txt"},
     .infile = "in.txt",
     .outfile = "out.txt",
     .recipeonly = true,
     .noheader = true,
     .unique = true,
     .credits = padded("", "Found 4/5/93")},
    {.name = "unique_word_longer",
     .words = {"in.txt", "--uniquely"},
     .infile = "in.txt",
     .out = unexpected("--uniquely")},
    {.name = "unique_word_longer_ends_text",
     .words = {"in.txt", "-rFound", "--uniquely", "out.txt"},
     .infile = "in.txt",
     .outfile = "out.txt",
     .noheader = true,
     .credits = padded("", "Found"),
     .out = unexpected("--uniquely")},
    {.name = "unique_word_shorter",
     .words = {"in.txt", "--uniqu"},
     .infile = "in.txt",
     .out = unexpected("--uniqu")},
    {.name = "unique_in_upper_case",
     .words = {"in.txt", "--UNIQUE"},
     .infile = "in.txt",
     .out = unexpected("--UNIQUE")},
    {.name = "other_double_dash_word",
     .words = {"in.txt", "--indx=ix"},
     .infile = "in.txt",
     .out = unexpected("--indx=ix")},
    {.name = "input_and_output",
     .words = {"in.txt", "out.txt"},
     .infile = "in.txt",
     .outfile = "out.txt"},
    {.name = "left_and_right_words",
     .words = {"in.txt", "-lFrom", "my", "box", "-rFound", "4/5/93"},
     .infile = "in.txt",
     .noheader = true,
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
     .noheader = true,
     .credits = padded("From box out.txt", "")},
    {.name = "text_first_leaves_no_input",
     .words = {"-lFrom", "box", "in.txt"},
     .infile = "",
     .noheader = true,
     .credits = padded("From box in.txt", "")},
    {.name = "dash_word_ends_text",
     .words = {"-lCost", "-5", "each"},
     .infile = "each",
     .noheader = true,
     .credits = padded("Cost", ""),
     .out = unexpected("-5")},
    {.name = "second_character_chooses",
     .words = {"in.txt", "-output"},
     .infile = "in.txt",
     .recipeonly = true},
    {.name = "file_from_third_character",
     .words = {"in.txt", "-file.txt"},
     .infile = "in.txt",
     .recfile = "ile.txt",
     .recipeonly = true},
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
     .recipeonly = true},
    {.name = "upper_case_options",
     .words = {"-FREC.TXT", "in.txt", "-T", "-O", "-LLeft", "-RRight"},
     .infile = "in.txt",
     .recfile = "REC.TXT",
     .recipeonly = true,
     .noheader = true,
     .titles = true,
     .credits = padded("Left", "Right")},
    {.name = "file_without_value",
     .words = {"in.txt", "-f"},
     .infile = "in.txt",
     .out = refused("-f")},
    {.name = "right_without_value",
     .words = {"in.txt", "-R"},
     .infile = "in.txt",
     .out = refused("-R")},
    {.name = "titles", .words = {"in.txt", "-t"}, .infile = "in.txt", .titles = true},
    {.name = "titles_ignore_rest", .words = {"in.txt", "-tx"}, .infile = "in.txt", .titles = true},
    {.name = "repeated_left_replaces",
     .words = {"in.txt", "-lOne", "two", "-lThree"},
     .infile = "in.txt",
     .noheader = true,
     .credits = padded("Three", "")},
    {.name = "right_words_then_option",
     .words = {"in.txt", "-rA", "b", "-t", "c"},
     .infile = "in.txt",
     .outfile = "c",
     .noheader = true,
     .titles = true,
     .credits = padded("", "A b")},
    {.name = "right_after_left",
     .words = {"-lL", "-rR", "x", "-t", "in.txt"},
     .infile = "in.txt",
     .noheader = true,
     .titles = true,
     .credits = padded("L", "R x")},
    {.name = "empty_word_is_a_name", .words = {"in.txt", ""}, .infile = "in.txt", .outfile = ""},
    {.name = "only_options",
     .words = {"-t", "-o"},
     .infile = "",
     .recipeonly = true,
     .titles = true},
};

// Rows print as their names, which keeps the names of the tests short.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// The parameterized tests are registered as CommandLines/SetParms, so the plain tests further down
// can use SetParms as their suite name without clashing with this fixture.
class SetParms : public ::testing::TestWithParam<Row> {};

// What setparms made of a command line, on 5 April.
struct Parsed {
  // Held by value, because the run state they come from ends with parse().
  Parms parms;
  Options opt;
  // The finished line, after cutting and padding; the next member has the two texts separately.
  std::string credits;
  CreditParts credit;
  std::string out;
};

// Runs setparms on a fresh run state and collects what the tests compare. The words come by value
// because argv needs pointers to writable characters, and those point straight into these strings.
Parsed parse(std::vector<std::string> words) {
  Invocation run;
  test::Capture out;
  // Messages go to the capture instead of the real standard output, so it must be in place before
  // setparms runs.
  run.out = out.file();
  run.month = 4;
  run.day = 5;
  std::string prog = "recipecredit";
  // The first entry is the program's name, as in main. Neither prog nor words may be changed once
  // their pointers are stored here, or the pointers could dangle.
  std::vector<char*> argv{prog.data()};
  for (auto& w : words) argv.push_back(w.data());
  // setparms is given no count, so this null is what marks the end of the words.
  argv.push_back(nullptr);
  // Whatever a run state held before, setparms sets every parameter.
  run.parms = Parms{"old in", "old out", "old rec", "old index", "old catalog"};
  // With every flag on beforehand, a row that expects false shows that the flag was really
  // cleared, not merely left alone.
  run.st.opt = Options{true, true, true, true, true};
  Parsed p;
  setparms(run, argv.data());
  p.parms = run.parms;
  p.opt = run.st.opt;
  p.credits = run.st.credit.line();
  p.credit = run.st.credit.parts();
  p.out = out.text();
  return p;
}

TEST_P(SetParms, Reads) {
  const Row& row = GetParam();
  Parsed p = parse(row.words);
  EXPECT_EQ(p.parms.infile, row.infile);
  EXPECT_EQ(p.parms.outfile, row.outfile);
  EXPECT_EQ(p.parms.recipefile, row.recfile);
  EXPECT_EQ(p.opt.recipeonly, row.recipeonly);
  EXPECT_EQ(p.opt.noheader, row.noheader);
  EXPECT_EQ(p.opt.titles, row.titles);
  EXPECT_EQ(p.opt.unique, row.unique);
  EXPECT_EQ(p.credits, row.credits);
  EXPECT_EQ(p.out, row.out);
  // Checks flag and name together: "--index=" with nothing after it must leave the flag off and
  // the name empty.
  EXPECT_EQ(p.opt.index, !row.index.empty());
  EXPECT_EQ(p.parms.indexfile, row.index);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SetParms, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// In these rows the notice starts when the two lengths add up to 77: 38 + 38 passes, 39 + 38 does
// not. Above that the longer text gives way until 77 remain, as 50 + 30 becomes 47 + 30, but when
// both are longer than 39 each keeps 39, which makes 78.
struct CutRow {
  const char* name;
  std::size_t l, r;          // lengths given
  std::size_t keptl, keptr;  // lengths kept
  // An uncut line pads the left text to 40, so 10 and 60 have 30 blanks between them, and these
  // don't count towards the limit. A line with the notice has no padding at all: 39 and 38 stand
  // side by side.
  std::size_t blanks;        // blanks between the two
  // Tells whether the truncation message is printed, which is not the same as whether characters
  // were lost: 39 + 39 keeps everything and still gets it.
  bool notice;
};

// Left texts are made of 'L', right texts of 'R'.
const CutRow cuts[] = {
    {"both_empty", 0, 0, 0, 0, 40, false},
    {"long_left_cut", 50, 30, 47, 30, 0, true},
    {"both_forty", 40, 40, 39, 39, 0, true},
    {"both_39_nothing_removed", 39, 39, 39, 39, 0, true},
    {"left_39_right_38", 39, 38, 39, 38, 0, true},
    {"long_right_cut", 10, 70, 10, 67, 0, true},
    {"long_right_fits", 10, 60, 10, 60, 30, false},
    {"both_38", 38, 38, 38, 38, 2, false},
    {"left_40_right_36", 40, 36, 40, 36, 0, false},
    {"left_at_cap", 179, 0, 77, 0, 0, true},
    {"right_at_cap", 0, 179, 0, 77, 0, true},
};

// Must stay in the namespace of CutRow, where GoogleTest finds it by argument-dependent lookup;
// otherwise a failing test would show the raw bytes of the row.
void PrintTo(const CutRow& row, std::ostream* os) {
  *os << row.name;
}

class Credits : public ::testing::TestWithParam<CutRow> {};

// Calls composecredits directly, without a command line, so the lengths reach it exactly as the
// row gives them.
TEST_P(Credits, Cut) {
  const CutRow& row = GetParam();
  Invocation run;
  test::Capture out;
  run.out = out.file();
  composecredits(run, std::string(row.l, 'L'), std::string(row.r, 'R'));
  // Two different letters make a wrong split visible: a character taken from the wrong side
  // changes the count of L or R.
  std::string expect = "\n  " + std::string(row.keptl, 'L') + std::string(row.blanks, ' ') +
                       std::string(row.keptr, 'R') + "\n";
  EXPECT_EQ(run.st.credit.line(), expect);
  // The message repeats the line as cut, with its own newlines, and adds two more. Without a
  // notice the output must be empty.
  EXPECT_EQ(out.text(),
            row.notice ? "\nCredit line input was truncated to:\n" + expect + "\n\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Rules, Credits, ::testing::ValuesIn(cuts),
                         [](const auto& info) { return std::string(info.param.name); });

// Very long words, many words and many options stay within the texts' limit.
TEST(SetParms, HugeWordsAreCapped) {
  // The input name must survive whole at 100000 characters, while the left text is full after its
  // first word. The 2000 words that follow are swallowed, so none becomes the output name, and the
  // first lone dash ends the text.
  std::string huge(100000, 'w');
  std::vector<std::string> words{huge, "-l" + huge};
  words.insert(words.end(), 2000, "word");
  words.insert(words.end(), 100, "-");
  Parsed p = parse(words);
  EXPECT_EQ(p.parms.infile, huge);
  EXPECT_EQ(p.parms.outfile, "MM0405.1");
  EXPECT_EQ(p.credits, "\n  " + std::string(77, 'w') + "\n");
  // Searched for, not compared, because each lone dash adds a message of its own to the output.
  EXPECT_NE(p.out.find("truncated"), std::string::npos);
}

// A text grows by a word at a time, a blank before each, to 179 characters;
// one that has reached them takes no further word, and the word is not a
// name either. The index tells the texts uncut (the credit line cuts them),
// so its sender and date show where a text stopped.
TEST(SetParms, TextsStopAt179Characters) {
  // Two runs of 89 and the blank between them make exactly 179. With 87 in the second run the text
  // stands at 177, leaving room for a blank and the first letter of "more".
  const std::string a89(89, 'a');
  const std::string b89(89, 'b');
  struct {
    const char* name;
    std::vector<std::string> words;  // after "in.txt", a -l or -r text and its words
    std::string text;                // what the text holds
  } rows[] = {
      {"given_whole", {std::string(179, 'a'), "more", "out.txt"}, std::string(179, 'a')},
      {"given_longer", {std::string(180, 'a'), "more"}, std::string(179, 'a')},
      {"reached_by_a_word", {a89, b89, "more", "out.txt"}, a89 + " " + b89},
      {"word_cut_at_the_end",
       {a89, std::string(87, 'b'), "more"},
       a89 + " " + std::string(87, 'b') + " m"},
      // The blank comes, the word finds no room: blanks at the end are not
      // the index's.
      {"only_the_blank_fits", {std::string(178, 'a'), "more", "out.txt"}, std::string(178, 'a')},
  };
  for (const auto& row : rows) {
    for (const char* option : {"-l", "-r"}) {
      // The first word is joined to the option letter, since a bare "-l" would be refused; the
      // remaining words follow as separate arguments. Every row therefore needs at least one word.
      std::vector<std::string> words{"in.txt", option + row.words[0]};
      words.insert(words.end(), row.words.begin() + 1, row.words.end());
      Parsed p = parse(words);
      const bool left = option[1] == 'l';
      EXPECT_EQ(left ? p.credit.sender : p.credit.date, row.text) << row.name << " " << option;
      // The other text must stay empty, so what overflows one side doesn't spill into the other.
      EXPECT_EQ(left ? p.credit.date : p.credit.sender, "") << row.name << " " << option;
      // The default name shows that "out.txt", coming after a full text, was dropped and not taken
      // as the output file.
      EXPECT_EQ(p.parms.outfile, "MM0405.1") << row.name << " " << option;
      EXPECT_TRUE(p.opt.noheader) << row.name << " " << option;
      EXPECT_NE(p.out.find("truncated"), std::string::npos) << row.name << " " << option;
    }
  }
}

// The blank before the name in the expected text proves that the directory is gone, and the blank
// after it that ".exe" is gone too.
TEST(Display, ShowsBaseName) {
  for (const char* path : {"/usr/local/bin/recipecredit", "recipecredit.exe", "./recipecredit"}) {
    Invocation run;
    test::Capture out;
    run.out = out.file();
    showusage(run, path);
    EXPECT_NE(out.text().find(" Usage: recipecredit infile [outfile]"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace rc

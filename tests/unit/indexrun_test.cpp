// Whole runs with an index: the fields a recipe's lines give, the limit, the
// duplicate check and its digest, and large recipes with the index's
// threads on and off.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "inprocess.h"

namespace rc::test {
namespace {

using nlohmann::json;

// A recipe of the given head lines (title, categories, yield ...) and text.
std::string recipe(const std::vector<std::string>& head, const std::string& text) {
  std::string r = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n\n";
  for (const std::string& h : head) r += h + "\n";
  return r + "\n" + text + "\nMMMMM\n";
}

std::vector<json> entries(const std::string& input, std::vector<std::string> words = {"out"},
                          Io io = {}) {
  words.push_back("--index=ix.jsonl");
  Outcome o = runfilter(input, words, 0, true, io);
  EXPECT_EQ(o.status, 0);
  std::vector<json> got;
  std::istringstream lines(o.index);
  for (std::string line; std::getline(lines, line);) got.push_back(json::parse(line));
  EXPECT_EQ(got.size(), static_cast<std::size_t>(o.recipes));
  return got;
}

const std::string body = "  2 c  Pear juice\n  1/2 c  Cider vinegar\n\n  Stir well.\n";

// The first title line gives the title; empty categories are left out; a
// label counts only before the colon.
TEST(IndexRun, FieldsOfTheLines) {
  std::string input =
      recipe({"      Title: First One", "      Title: Second One", " Categories: Drinks,, Fruit ,",
              "      Yield: 4 servings"},
             body) +
      recipe({"      Title: Third", "  Note: halve the yield", "  Also: 6 servings here"}, body) +
      recipe({" Categories: Soups", " Categories: Stews", "   Servings: 2", "   Yield: 3"}, body);
  std::vector<json> e = entries(input);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]["title"], "First One");
  EXPECT_EQ(e[0]["categories"], json({"Drinks", "Fruit"}));
  EXPECT_EQ(e[0]["yield"], "4 servings");
  EXPECT_EQ(e[1]["title"], "Third");
  EXPECT_TRUE(e[1]["yield"].is_null());
  EXPECT_EQ(e[1]["categories"], json::array());
  EXPECT_TRUE(e[2]["title"].is_null());
  EXPECT_EQ(e[2]["categories"], json({"Soups"}));
  EXPECT_EQ(e[2]["yield"], "2");
}

// Two recipes are the same when their title and their text are, with
// blanks collapsed and letters in any case; the lines of the fields are no
// part of the text.
TEST(IndexRun, DuplicatesByTitleAndText) {
  const std::string other = "  2 cups flour\n  1 c salt\n";
  std::string input = recipe({"Title: Pear Shrub", "Yield: 4"}, body) +       // 1
                      recipe({"Title: Other Shrub", "Yield: 4"}, body) +      // 2: title differs
                      recipe({"Title:  pear   SHRUB", "Yield: 8"}, body) +    // 3: same as 1
                      recipe({"Title: Pear Shrub"}, body + "  More.\n") +     // 4: text differs
                      recipe({"Title: Pear Shrub"}, other) +                  // 5
                      recipe({"Title: Pear Shrub", "Categories: X"}, other);  // 6: same as 5
  std::vector<json> e = entries(input);
  ASSERT_EQ(e.size(), 6u);
  std::vector<json> want = {nullptr, nullptr, 1, nullptr, nullptr, 5};
  for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i]["duplicate_of"], want[i]) << i + 1;
}

// The index's title is what -t shows, from the recipe's first line that
// holds "TITLE" anywhere, in any case, and a colon: the text after its first
// colon, blanks trimmed, also when the word is not the line's label.
TEST(IndexRun, TitleAsTitlesShowIt) {
  struct {
    std::vector<std::string> head;
    const char* title;  // in the index; -t shows it upper-cased
  } rows[] = {
      {{"     Source: a title page", "      Title: Not This One"}, "a title page"},
      {{"   Entitled: Pear Shrub"}, "Pear Shrub"},
      {{"      tItLe: lower case"}, "lower case"},
      {{"  Subtitle of the book", "      Title: After A Line Without Colon"},
       "After A Line Without Colon"},
      {{"      Title: Soup: Hot"}, "Soup: Hot"},
      {{"  Note: TIT LE is none", "  TITLE: \t spaced \t"}, "spaced"},
      {{"  Title:"}, nullptr},
  };
  // Whether -t shows a title for the line: it holds "TITLE" in any case, and
  // a colon.
  auto shows = [](std::string line) {
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return line.find("TITLE") != std::string::npos && line.find(':') != std::string::npos;
  };
  auto trim = [](const std::string& t) {
    std::size_t from = t.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    return t.substr(from, t.find_last_not_of(" \t") + 1 - from);
  };
  std::string input;
  for (const auto& r : rows) input += recipe(r.head, body);
  for (Io io : {Io{}, Io{false, false}}) {
    std::vector<json> e = entries(input, {"out", "-t"}, io);
    ASSERT_EQ(e.size(), std::size(rows));
    Outcome o = runfilter(input, {"out", "-t"}, 0, true, io);
    std::istringstream shown(o.titles);
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (rows[i].title == nullptr) {
        EXPECT_TRUE(e[i]["title"].is_null()) << i;
      } else {
        EXPECT_EQ(e[i]["title"], rows[i].title) << i;
      }
      // The first title -t shows of the recipe is the index's, upper-cased.
      std::string want = rows[i].title == nullptr ? "" : rows[i].title;
      for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      bool first = true;
      for (const std::string& h : rows[i].head) {
        if (!shows(h)) continue;
        std::string line;
        ASSERT_TRUE(std::getline(shown, line)) << i;
        if (first) {
          EXPECT_EQ(trim(line), want) << i;
        }
        first = false;
      }
    }
    std::string rest;
    EXPECT_FALSE(std::getline(shown, rest)) << rest;
  }
}

// An untitled recipe repeats an earlier untitled one with the same lines,
// whatever the titles of the recipes between them, short or long.
TEST(IndexRun, UntitledRepeatsUntitled) {
  const std::string longtitle(3000, 'L');
  std::string input = recipe({" Categories: Drinks"}, body) +  // 1
                      recipe({"Title: Pear Shrub"}, body) +    // 2
                      recipe({"Title: " + longtitle}, body) +  // 3
                      recipe({}, body) +                       // 4: repeats 1
                      recipe({"Title: Pear Shrub"}, body) +    // 5: repeats 2
                      recipe({"Title: " + longtitle}, body) +  // 6: repeats 3
                      recipe({"Yield: 2"}, body);              // 7: repeats 1
  std::vector<json> want = {nullptr, nullptr, nullptr, 1, 2, 3, 1};
  for (Io io : {Io{}, Io{false, false}}) {
    std::vector<json> e = entries(input, {"out"}, io);
    ASSERT_EQ(e.size(), want.size());
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i]["duplicate_of"], want[i]) << i + 1;
    EXPECT_EQ(runfilter(input, {"out", "--unique"}, 0, true, io).leftout, 4);
  }
}

// A recipe the input cuts off, its last line without a line end, takes the
// field that line gives, and leaves the line out of its comparison.
TEST(IndexRun, LastLineWithoutLineEndGivesItsField) {
  const std::string start = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n";
  struct {
    const char* last;
    const char* field;
    json value;
  } rows[] = {
      {"      Title: Pear Shrub", "title", "Pear Shrub"},
      {"      Yield: 4 servings", "yield", "4 servings"},
      {" Categories: Drinks, Fruit", "categories", {"Drinks", "Fruit"}},
  };
  for (const auto& r : rows) {
    for (const char* eol : {"\n", "\r\n"}) {
      std::string whole = start + body + r.last + eol + "MMMMM" + eol;
      std::string cut = start + body + r.last;
      for (Io io : {Io{}, Io{false, false}}) {
        std::vector<json> e = entries(whole + cut, {"out"}, io);
        ASSERT_EQ(e.size(), 2u) << r.last;
        EXPECT_EQ(e[1]["notice"], "input ended") << r.last;
        EXPECT_EQ(e[1][r.field], r.value) << r.last;
        EXPECT_EQ(e[1]["duplicate_of"], 1) << r.last;
        EXPECT_EQ(runfilter(whole + cut, {"out", "--unique"}, 0, true, io).leftout, 1) << r.last;
      }
    }
  }
}

// A tab at either end of a -l or -r text, or of a header's sender or date,
// is trimmed from the index's fields as a space is.
TEST(IndexRun, TabsTrimmedFromSenderAndDate) {
  std::vector<json> text =
      entries(recipe({"Title: Tea"}, body), {"out", "-l\t Ann Cook \t", "-r \t11-03-94\t "});
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0]["sender"], "Ann Cook");
  EXPECT_EQ(text[0]["date"], "11-03-94");
  EXPECT_EQ(text[0]["posted"], "1994-11-03");
  std::string header =
      "================================================================\n"
      " BBS: The Kitchen Table\n"
      "Date:\t 11-03-94\t\n"
      "From:\tED KOWALSKI \t\n"
      "  To: ALL\n"
      "Subj: Supper\n"
      "----------------------------------------------------------------\n";
  std::vector<json> headed = entries(header + recipe({"Title: Tea"}, body));
  ASSERT_EQ(headed.size(), 1u);
  EXPECT_EQ(headed[0]["credit"], "header");
  EXPECT_EQ(headed[0]["sender"], "ED KOWALSKI");
  EXPECT_EQ(headed[0]["date"], "11-03-94");
  EXPECT_EQ(headed[0]["posted"], "1994-11-03");
}

// Of the lines that hold "TITLE" or name Yield, Servings or Categories
// before their colon, the comparison leaves aside only those the fields are
// taken from, the first of each kind; the title counts whole, past the
// 4,096 bytes of its field.
TEST(IndexRun, DuplicateRuleLeavesAsideOnlyTheFieldLines) {
  const std::string t5000 = std::string(4500, 't') + std::string(500, 'u');
  std::string t5000late = t5000;
  t5000late[4600] = 'v';
  std::string t5000blanks = t5000;
  t5000blanks.insert(4700, " \t ");
  std::string t5000blank = t5000;
  t5000blank.insert(4700, " ");
  using H = std::vector<std::string>;
  struct {
    const char* name;
    H a;
    H b;
    bool same;
  } rows[] = {
      {"title_differs_past_its_field", {"Title: " + t5000}, {"Title: " + t5000late}, false},
      {"long_title_blanks_collapse", {"Title: " + t5000blanks}, {"Title:  " + t5000blank}, true},
      {"second_title_line_differs",
       {"Title: Pie", "  Note: entitled 'Mom's'"},
       {"Title: Pie", "  Note: entitled 'Dad's'"},
       false},
      {"second_title_line_same",
       {"Title: Pie", "  Note: entitled 'Mom's'"},
       {"TITLE: pie", "  Note:  ENTITLED 'mom's'"},
       true},
      {"servings_line_after_the_yield",
       {"Yield: 4", "  For 4 servings: use 1 pan"},
       {"Yield: 4", "  For 4 servings: use 2 pans"},
       false},
      {"servings_line_is_the_yield",
       {"  For 4 servings: use 1 pan"},
       {"  For 4 servings: use 2 pans"},
       true},
      {"second_categories_line",
       {"Categories: Pies", "Categories: Sweet"},
       {"Categories: Pies", "Categories: Savoury"},
       false},
      {"second_yield_line", {"Yield: 4", "Servings: 4"}, {"Yield: 4", "Servings: 6"}, false},
      {"first_categories_differ", {"Categories: Pies"}, {"Categories: Tarts"}, true},
      {"first_yield_differs", {"Yield: 4"}, {"Servings: 6 to 8"}, true},
      {"field_lines_anywhere",
       {"Title: Pie", "Yield: 4", "Categories: Pies"},
       {"Categories: Tarts", "Servings: 2", "Title: Pie"},
       true},
  };
  for (const auto& r : rows) {
    std::string input = recipe(r.a, body) + recipe(r.b, body);
    for (Io io : {Io{}, Io{false, false}}) {
      std::vector<json> e = entries(input, {"out"}, io);
      ASSERT_EQ(e.size(), 2u) << r.name;
      EXPECT_EQ(e[1]["duplicate_of"], r.same ? json(1) : json(nullptr)) << r.name;
      EXPECT_EQ(runfilter(input, {"out", "--unique"}, 0, true, io).leftout, r.same ? 1 : 0)
          << r.name;
    }
  }
  // The two long titles the index holds are the same 4,096 bytes.
  std::vector<json> e = entries(recipe(rows[0].a, body) + recipe(rows[0].b, body));
  EXPECT_EQ(e[0]["title"], std::string(4096, 't'));
  EXPECT_EQ(e[1]["title"], e[0]["title"]);
}

// A CR that is data, just before a CR LF line end, stays in the title, the
// yield and the categories, and in the comparison.
TEST(IndexRun, DataCrBeforeTheLineEnd) {
  auto crlf = [](const std::vector<std::string>& head) {
    std::string r = "MMMMM----- Recipe via Meal-Master (tm) v8.05\r\n";
    for (const std::string& h : head) r += h + "\r\n";
    return r + "  2 c  Pear juice\r\n  Stir well.\r\nMMMMM\r\n";
  };
  std::string input = crlf({"Title: Pear Shrub\r", "Yield: 4\r", "Categories: Drinks, Fruit\r"}) +
                      crlf({"Title: Pear Shrub", "Yield: 4", "Categories: Drinks, Fruit"}) +
                      crlf({"Title:  Pear   SHRUB\r \t", "Yield: 4", "Categories: Drinks"});
  for (Io io : {Io{}, Io{false, false}}) {
    Outcome o = runfilter(input, {"out", "--index=ix.jsonl"}, 0, true, io);
    EXPECT_NE(o.index.find(R"("title":"Pear Shrub\r","categories":["Drinks","Fruit\r"],)"
                           R"("yield":"4\r",)"),
              std::string::npos)
        << o.index;
    std::vector<json> e = entries(input, {"out"}, io);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1]["title"], "Pear Shrub");
    EXPECT_EQ(e[1]["yield"], "4");
    EXPECT_EQ(e[2]["title"], "Pear   SHRUB\r");
    EXPECT_TRUE(e[1]["duplicate_of"].is_null());
    EXPECT_EQ(e[2]["duplicate_of"], 1);  // its title, blanks collapsed, is the first's
  }
}

// Two different recipes whose texts an unkeyed 64-bit digest took for one
// (its state solved for the second line's last eight bytes) are two.
TEST(IndexRun, CraftedPairIsNoDuplicate) {
  std::string a = "2 cups flour andhsreltpu\nx salt\n";
  std::string b = "1 c salt and the&jof\xd3\xba\x82q\nx salt\n";
  std::vector<json> e =
      entries(recipe({"Title: Pear Shrub"}, a) + recipe({"Title: Pear Shrub"}, b) +
              recipe({"Title: Pear Shrub"}, a));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(e[1]["duplicate_of"].is_null());
  EXPECT_EQ(e[2]["duplicate_of"], 1);
}

// A text line longer than the head a line is told apart on (4,096 bytes)
// counts whole: a difference before the cut or after it makes another
// recipe, blanks and case on either side do not.
TEST(IndexRun, LongTextLineCountsWhole) {
  const std::string base =
      std::string(2000, 'x') + " " + std::string(2600, 'x') + " " + std::string(400, 'x');
  auto with = [&base](std::size_t at, char c) {
    std::string s = base;
    s[at] = c;
    return s;
  };
  std::string sameform = with(10, 'X');
  sameform[4700] = 'X';
  sameform.insert(2000, "\t ");
  std::string input = recipe({"Title: Long"}, base + "\n") +             // 1
                      recipe({"Title: Long"}, with(10, 'y') + "\n") +    // 2: differs early
                      recipe({"Title: Long"}, with(4100, 'y') + "\n") +  // 3: past the cut
                      recipe({"Title: Long"}, with(4700, 'y') + "\n") +  // 4: differs late
                      recipe({"Title: Long"}, sameform + "\n") +         // 5: same as 1
                      recipe({"Title: Long"}, base + "\n");              // 6: same as 1
  std::vector<json> e = entries(input);
  ASSERT_EQ(e.size(), 6u);
  std::vector<json> want = {nullptr, nullptr, nullptr, nullptr, 1, 1};
  for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i]["duplicate_of"], want[i]) << i + 1;
}

// A title, a yield and a categories line of 5,000 bytes: the title and the
// yield cut within 4,096 bytes after a whole character, only whole
// categories; the text after the cut is still part of nothing else.
TEST(IndexRun, FieldsAtTheLimit) {
  const std::string euro = "\xe2\x82\xac";
  std::string title = std::string(4094, 't') + euro + std::string(903, 'u');
  std::string yield = std::string(5000, 'y');
  std::string cats;
  while (cats.size() < 5000) cats += (cats.empty() ? "" : ",") + std::string("category0");
  std::string input =
      recipe({"Title:  " + title + "  ", "Yield: " + yield, "Categories: " + cats}, body);
  for (Io io : {Io{}, Io{false, false}}) {
    std::vector<json> e = entries(input, {"out"}, io);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]["title"], std::string(4094, 't'));
    EXPECT_EQ(e[0]["yield"], std::string(4096, 'y'));
    // Entries of nine bytes and a comma: 409 end within 4,096 bytes.
    ASSERT_EQ(e[0]["categories"].size(), 409u);
    for (const json& c : e[0]["categories"]) EXPECT_EQ(c, "category0");
  }
}

// Recipes near and far past a batch of the index's threads (256 KiB): each
// batch of one recipe goes to the gatherer that has the rest of it, and the
// index is the one the run's own thread makes.
TEST(IndexRun, LargeRecipesWithAndWithoutThreads) {
  for (std::size_t size : {std::size_t{200} << 10, std::size_t{2} << 20}) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
      text += "  " + std::to_string(i) + " c  flour, sifted twice and then once more\n";
    }
    std::string input = recipe({"Title: Small"}, body) + recipe({"Title: Big One"}, text) +
                        recipe({"Title: Small Again"}, body) + recipe({"Title: Big One"}, text) +
                        recipe({"Title: Last"}, body);
    std::vector<json> on = entries(input);
    std::vector<json> off = entries(input, {"out"}, Io{false, false});
    EXPECT_EQ(on, off) << size;
    ASSERT_EQ(on.size(), 5u);
    EXPECT_EQ(on[1]["title"], "Big One");
    EXPECT_EQ(on[3]["title"], "Big One");
    EXPECT_EQ(on[3]["duplicate_of"], 2);
    EXPECT_EQ(on[2]["title"], "Small Again");
    EXPECT_EQ(on[4]["line"], on[3]["end_line"].get<int>() + 1);
  }
}

// A long recipe with CR LF line ends, again and again, each copy with one
// more line of a blank before its text, so that the cut between two
// records of the text falls at every place of a line, between a CR and its
// LF too: every copy repeats the first, in the index and for --unique, with
// the threads and without.
TEST(IndexRun, CrLfRecipesCutAnywhere) {
  std::string text;
  for (int i = 0; text.size() < 40000; ++i) {
    std::string n = std::to_string(10000 + i);
    text += "  line of soup number " + n + "\r\n";  // 28 bytes, to 3 of a blank line
  }
  const int copies = 29;
  std::string input;
  for (int i = 0; i < copies; ++i) {
    input += "MMMMM----- Recipe via Meal-Master (tm) v8.05\r\n      Title: Long Soup\r\n";
    for (int k = 0; k < i; ++k) input += " \r\n";
    input += text + "MMMMM\r\n\r\n";
  }
  for (Io io : {Io{true, true}, Io{false, false}}) {
    std::vector<json> e = entries(input, {"out"}, io);
    ASSERT_EQ(e.size(), static_cast<std::size_t>(copies));
    EXPECT_TRUE(e[0]["duplicate_of"].is_null());
    for (int i = 1; i < copies; ++i)
      EXPECT_EQ(e[i]["duplicate_of"], 1) << i + 1 << " " << io.behind;
    Outcome u = runfilter(input, {"out", "--unique"}, 0, true, io);
    EXPECT_EQ(u.leftout, copies - 1) << io.behind;
  }
}

// A recipe the input cuts off ended with the input; one a give-back ended
// keeps its notice (the golden cases hold that one).
TEST(IndexRun, InputEnded) {
  std::string open = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n\nTitle: Open\n\n" + body;
  std::string cut = open + "MMMMM----- Recipe via Meal-Master (tm) v8.05\nTitle: Open Too\n";
  for (const std::string& input : {open, open.substr(0, open.size() - 1), cut}) {
    std::vector<json> e = entries(input);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back()["notice"], "input ended");
    if (e.size() == 2) {
      EXPECT_EQ(e[0]["notice"], "unexpected end");
    }
  }
}

}  // namespace
}  // namespace rc::test

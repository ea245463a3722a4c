// Whole runs with an index: the fields a recipe's lines give, the limit, the
// duplicate check and its digest, and large recipes with the index's
// threads on and off.
#include <gtest/gtest.h>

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

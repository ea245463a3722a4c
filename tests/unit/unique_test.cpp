// --unique: the bound on a recipe held, on each side of it, and the bytes
// held back from the recipe-only file, lent and copied in their order.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "inprocess.h"
#include "io/pending.h"
#include "io/reader.h"
#include "io/writer.h"

namespace rc::test {
namespace {

constexpr std::size_t mib = std::size_t{1024} * 1024;
const std::string start = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n";

// A recipe whose bytes in the recipe-only file of a run without headers
// (its start line, its lines, the blank credit line and "-----") are `size`.
std::string recipeof(std::size_t size) {
  const std::size_t trailer = 1 + 42 + 1 + 6;  // the credit line's two line ends, "-----"
  std::string r = start + "      Title: Big Batch\n";
  const std::string line = "  " + std::string(97, 'x') + "\n";
  while (r.size() + trailer + line.size() + 2 <= size) r += line;
  r += "  " + std::string(size - trailer - r.size() - 3, 'y') + "\n";
  return r + "MMMMM\n";
}

// A recipe repeated is left out up to 1,048,576 bytes in the recipe-only
// file, and kept from 1,048,577 on, though the index names it a duplicate
// either way; the credited file and the counts are those of -o. With the
// reader's smallest buffer the held bytes are copied at many moves, and
// without threads nothing changes either.
TEST(Unique, BoundOnARecipeHeld) {
  struct {
    std::size_t size;
    bool leftout;
  } rows[] = {{mib - 1, true}, {mib, true}, {mib + 1, false}, {mib + 200, false}};
  for (const auto& row : rows) {
    std::string recipe = recipeof(row.size);
    Outcome one = runfilter(recipe, {"out", "-o"});
    ASSERT_EQ(one.recipetext.size(), row.size);
    // A short recipe first, still undecided when the long one passes the
    // bound: it must go out before the long one.
    const std::string shortone = start + "      Title: Tea\n  Steep it.\nMMMMM\n";
    std::string input = shortone;
    input.append(recipe).append("\n").append(recipe);
    Outcome plain = runfilter(input, {"out", "-o", "--index=ix"});
    Outcome unique = runfilter(input, {"out", "--unique", "--index=ix"});
    EXPECT_EQ(unique.credited, plain.credited) << row.size;
    EXPECT_EQ(unique.index, plain.index) << row.size;
    EXPECT_NE(plain.index.find("\"duplicate_of\":2}"), std::string::npos) << row.size;
    EXPECT_EQ(unique.lineswritten, plain.lineswritten) << row.size;
    EXPECT_EQ(unique.leftout, row.leftout ? 1 : 0) << row.size;
    std::string first = runfilter(shortone, {"out", "-o"}).recipetext;
    EXPECT_EQ(unique.recipetext, row.leftout ? first + one.recipetext : plain.recipetext)
        << row.size;
    EXPECT_NE(unique.messages.find(row.leftout ? " Duplicates left out: 1 \n"
                                               : " Duplicates left out: 0 \n"),
              std::string::npos)
        << row.size;
    for (std::size_t bufsize : {LineReader::minbufsize, std::size_t{4099}}) {
      for (Io io : {Io{true, true}, Io{false, false}}) {
        EXPECT_EQ(difference(runfilter(input, {"out", "--unique", "--index=ix"}, bufsize, true, io),
                             unique),
                  "")
            << row.size << " " << bufsize << " " << io.behind;
      }
    }
  }
}

// Lines a splice gave back are read again from its store, whose slots take
// other pieces as later splices look ahead: the recipe waiting for its
// verdict keeps copies of them. Without a repeat, the recipe-only file of
// --unique is that of -o.
TEST(Unique, LinesReadAgainAreCopied) {
  std::string recipe = start + "      Title: Slow Beans\n";
  for (int splice = 0; splice < 5; ++splice) {
    recipe += "  Soak overnight; the soaking is continued in the message below.\n";
    for (int step = 1; step <= 24; ++step) {
      recipe += "  Step " + std::to_string(step) + " of way " + std::to_string(splice) + ".\n";
    }
  }
  recipe += "MMMMM\n";
  std::string input = recipe + "\n" + start + "      Title: Tea\n  Steep it.\nMMMMM\n";
  Outcome plain = runfilter(input, {"out", "-o"});
  for (Io io : {Io{true, true}, Io{false, false}}) {
    Outcome unique = runfilter(input, {"out", "--unique"}, 0, true, io);
    EXPECT_EQ(unique.leftout, 0) << io.behind;
    EXPECT_EQ(unique.recipetext, plain.recipetext) << io.behind;
    EXPECT_EQ(unique.credited, plain.credited) << io.behind;
  }
}

// Without --unique the summary has no line of recipes left out, with it
// always one, 0 too.
TEST(Unique, SummaryLine) {
  std::string recipe = recipeof(300);
  EXPECT_EQ(runfilter(recipe + recipe, {"out", "-o"}).messages.find("Duplicates"),
            std::string::npos);
  Outcome none = runfilter(recipe, {"out", "--unique"});
  EXPECT_NE(none.messages.find(" Recipes saved: 1 \n Duplicates left out: 0 \n Lines read:"),
            std::string::npos)
      << none.messages;
  Outcome two = runfilter(recipe + recipe + recipe, {"out", "--unique"});
  EXPECT_NE(two.messages.find(" Recipes saved: 3 \n Duplicates left out: 2 \n Lines read:"),
            std::string::npos)
      << two.messages;
}

// What is held goes out in the order it came, lent or copied, also once the
// bytes it was lent have changed after keep(); dropped bytes never go.
TEST(Unique, PendingKeepsTheOrder) {
  char tmpl[] = "/tmp/rcpending.XXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  {
    Writer w(fd, false);
    std::string buffer = "lent-one,lent-two,";
    Pending p;
    p.lend(std::string_view(buffer).substr(0, 9));
    p.lend(std::string_view(buffer).substr(9, 9));  // follows the last part: lengthens it
    p.puttext("text\n", Eol::crlf);
    p.keep();
    buffer.assign(buffer.size(), '#');  // the reader moved on
    std::string later = "later,";
    p.put("copied,");  // after what keep() copied, which the text came before
    p.lend(later);
    EXPECT_EQ(p.size(), 9 + 9 + 6 + 6 + 7u);
    p.give(w);
    EXPECT_TRUE(p.empty());
    p.lend(later);
    p.drop();
    p.put("last");
    p.give(w);
    ASSERT_EQ(w.close(), 0);
  }
  std::FILE* f = std::fopen(tmpl, "rb");
  ASSERT_NE(f, nullptr);
  char got[128] = {};
  std::size_t n = std::fread(got, 1, sizeof got, f);
  std::fclose(f);
  ::unlink(tmpl);
  EXPECT_EQ(std::string(got, n), "lent-one,lent-two,text\r\ncopied,later,last");
}

}  // namespace
}  // namespace rc::test

// The index's fields: the posting date read from a date, and the field
// limit on titles, yields and categories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/fields.h"

namespace rc {
namespace {

std::string postedof(std::string_view date) {
  auto day = posted(date);
  return day ? std::string(day->data(), day->size()) : "null";
}

TEST(Fields, PostedDate) {
  struct {
    const char* date;
    const char* want;
  } rows[] = {
      {"11-03-94", "1994-11-03"},
      {"11/03/94", "1994-11-03"},
      {"11-03-1994", "1994-11-03"},
      {"07-09-93 (10:00)", "1993-07-09"},
      {"12-31-79", "2079-12-31"},  // 00 to 79: this century
      {"01-01-80", "1980-01-01"},  // 80 to 99: the last
      {"01-01-00", "2000-01-01"},
      {"01-01-99", "1999-01-01"},
      {"02-29-96", "1996-02-29"},  // a leap year
      {"02-29-00", "2000-02-29"},  // 2000 is one
      {"02-29-1900", "null"},      // 1900 is not
      {"02-29-95", "null"},
      {"02-28-95", "1995-02-28"},
      {"04-31-94", "null"},  // April has 30 days
      {"04-30-94", "1994-04-30"},
      {"01-31-94", "1994-01-31"},
      {"01-32-94", "null"},
      {"00-10-94", "null"},  // no month 0
      {"13-10-94", "null"},
      {"12-10-94", "1994-12-10"},
      {"10-00-94", "null"},  // no day 0
      {"11-03/94", "null"},  // two separators
      {"11.03.94", "null"},
      {"1-03-94", "null"},  // two digits each
      {"11-3-94", "null"},
      {"11-03-9", "null"},
      {"11-03-945", "null"},    // a further digit
      {"11-03-19945", "null"},  // a further digit after four
      {"11-03-94x", "1994-11-03"},
      {" 11-03-94", "null"},  // it must begin with the month
      {"Found 4/5/93", "null"},
      {"", "null"},
      {"12-10\xe2\x94\x80"
       "9",
       "null"},
  };
  for (const auto& r : rows) EXPECT_EQ(postedof(r.date), r.want) << r.date;
}

std::string valueof(const std::string& line, std::size_t piece = 0) {
  FieldValue v;
  v.clear();
  if (piece == 0) {
    v.add(line);
  } else {
    for (std::size_t at = 0; at < line.size(); at += piece) v.add(line.substr(at, piece));
  }
  return std::string(v.text());
}

// The limit counts the value's bytes after the blanks at either end; a
// longer value is cut after its last whole character within them.
TEST(Fields, LimitOfAValue) {
  const std::string a4096(fieldcap, 'a');
  const std::string euro = "\xe2\x82\xac";  // three bytes, one character
  struct {
    const char* name;
    std::string line;
    std::string want;
  } rows[] = {
      {"short", "  Pear Shrub \t", "Pear Shrub"},
      // The gatherer takes the line end's CR; a CR the value still holds is
      // data, and stays, blanks or none around it.
      {"data_cr_at_the_end_stays", " Pear Shrub  \r", "Pear Shrub  \r"},
      {"data_cr_before_blanks_stays", "Pear Shrub\r \t", "Pear Shrub\r"},
      {"at_the_limit", a4096, a4096},
      {"at_the_limit_blanks_around", std::string(5000, ' ') + a4096 + std::string(900, ' '), a4096},
      {"one_byte_over", a4096 + "b", a4096},
      {"5000_bytes", std::string(5000, 'x'), std::string(fieldcap, 'x')},
      {"character_across_the_limit", std::string(fieldcap - 1, 'a') + euro,
       std::string(fieldcap - 1, 'a')},
      {"character_ends_at_the_limit", std::string(fieldcap - 3, 'a') + euro + "b",
       std::string(fieldcap - 3, 'a') + euro},
      {"lone_high_byte_at_the_limit", std::string(fieldcap - 1, 'a') + "\xe2" + "zz",
       std::string(fieldcap - 1, 'a') + "\xe2"},
      {"inner_cr_stays", "a\rb", "a\rb"},
  };
  for (const auto& r : rows) {
    for (std::size_t piece : {0, 1, 7, 4097}) {
      EXPECT_TRUE(valueof(r.line, piece) == r.want) << r.name << " " << piece;
    }
  }
}

// Only the categories that end within the first 4,096 bytes of the value;
// no empty one.
TEST(Fields, CategoriesWithinTheLimit) {
  auto cats = [](const std::string& line) {
    FieldValue v;
    v.clear();
    v.add(line);
    std::vector<std::string> out;
    v.categories(out);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(cats(" Drinks,, Fruit , "), (V{"Drinks", "Fruit"}));
  EXPECT_EQ(cats(""), V{});
  EXPECT_EQ(cats(" , ,"), V{});
  // 3,000 entries of ten bytes and a comma: 372 end within 4,096 bytes
  // (the 373rd would end at 4,102), and none is cut.
  std::string many;
  for (int i = 0; i < 3000; ++i)
    many += (i > 0 ? "," : "") + ("category" + std::to_string(i % 10)) + "x";
  V got = cats(many);
  ASSERT_EQ(got.size(), 372u);
  for (const std::string& c : got) EXPECT_EQ(c.size(), 10u) << c;
  // One that ends at byte 4,096 is in, one that ends a byte later is not.
  std::string edge = std::string(fieldcap - 2, 'a') + ",b,c";
  EXPECT_EQ(cats(edge), (V{std::string(fieldcap - 2, 'a'), "b"}));
  EXPECT_EQ(cats(std::string(fieldcap - 1, 'a') + ",bc,d"), V{std::string(fieldcap - 1, 'a')});
  EXPECT_EQ(cats(std::string(fieldcap + 1, 'a')), V{});
}

}  // namespace
}  // namespace rc

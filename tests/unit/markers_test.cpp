// The recipe markers in one table: the start-line test, the two end-line
// tests, and the continuation tests, every row with LF and with CR LF line
// ends, and without any.
#include <gtest/gtest.h>

#include <string>

#include "run/recipecredit.h"
#include "testutil.h"

namespace rc {
namespace {

using test::makeline;

struct Row {
  const char* name;
  std::string text;      // without its line end
  bool start;            // startline
  bool dash;             // dash end line
  bool m;                // M end line
  bool says = false;     // the recipe goes on in another message (saysmore)
  bool splices = false;  // ... and does not say it came from one (startssplice)
};

const Row rows[] = {
    {"classic_start", "---------- Recipe via Meal-Master (tm) v8.02", true, false, false},
    {"m_start", "MMMMM----- Recipe via Meal-Master (tm) v8.05", true, false, false},
    {"lower_case_start", "----- meal-master", true, false, false},
    {"mixed_case_m_start", "mmmmm----- Meal-master", true, false, false},
    {"meal_space_master", "----- MEAL MASTER", true, false, false},
    {"meal_dash_space_master", "----- MEAL -MASTER", false, false, false},
    {"master_before_meal", "----- MASTER then MEAL", true, false, false},
    {"first_meal_too_far", "----- Meal and Meal-Master", false, false, false},
    {"first_master_counts", "----- meal-master, Meal Master", true, false, false},
    {"meal_in_a_word", "MMMMM----- oatmeal-master", true, false, false},
    {"no_space_after_dashes",
     "MMMMM----------------Meal-Master recipe exported by a recipe program", true, false, false},
    {"leading_blank_start", " ----- Meal-Master", false, false, false},
    {"four_dashes_then_name", "---- Meal-Master", false, false, false},
    {"names_no_program", "----- Recipe via Some Program", false, false, false},
    {"only_meal", "----- Meal only", false, false, false},
    {"five_dashes", "-----", false, true, false},
    {"three_dashes", "---", false, true, false},
    {"two_dashes", "--", false, false, false},
    {"dashes_blank_dashes", "-----  -----", false, true, false},
    {"dashes_trailing_blanks", "-----   ", false, true, false},
    {"dash_end_word", "--- end", false, false, false},
    {"leading_blank_dashes", "  -----", false, false, false},
    {"tagline", "--- Blue Wave/DOS v2.30", false, false, false},
    {"five_m", "MMMMM", false, false, true},
    {"blanks_m_dashes", "  MMMMM-----", false, false, true},
    {"m_section_line", "MMMMM-----TOMATO SAUCE-----", false, false, false},
    {"four_m", "MMMM", false, false, false},
    {"m_then_word", "MMMMM x", false, false, false},
    {"lower_m", "mmmmm", false, false, false},
    {"m_and_dashes", "MMMMM-----MMMMM", false, false, true},
    {"empty", "", false, false, false},
    {"blanks_only", "     ", false, false, false},
    {"high_byte", "\xc4\xc4\xc4\xc4\xc4", false, false, false},
    {"nul_in_dashes", std::string("---\0--", 6), false, false, false},
    {"lone_cr_after_dashes", "-----\r-", false, false, false},
    {"continued_in_next", "Continued in next message...", false, false, false, true, true},
    {"continued_in_brackets", "(continued in next message...)", false, false, false, true, true},
    {"continued_from_previous", "Continued from previous message", false, false, false, true,
     false},
    // swag-boxhdr.pas: the box-framed reader's line under the subject.
    {"continued_from_last_boxed", "\xc2\xb7(Continued from last message)", false, false, false,
     true, false},
    {"continued_from_upper", "continued FROM the last message", false, false, false, true, false},
    {"continued_wherefrom", "Continued, wherefrom? see next message", false, false, false, true,
     false},
    {"continued_no_message", "Continued next time", false, false, false},
    {"message_no_continued", "see the next message", false, false, false},
    {"continued_upper_case", "CONTINUED IN NEXT MESSAGE", false, false, false},  // case as written
};

// Rows print as their names, which keeps the names of the tests short.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class Markers : public ::testing::TestWithParam<std::tuple<Row, const char*>> {};

TEST_P(Markers, Recognise) {
  const auto& [row, eol] = GetParam();
  std::string text = row.text + eol;
  Line line = makeline(text);
  EXPECT_EQ(startline(line), row.start);
  EXPECT_EQ(dashline(line), row.dash);
  EXPECT_EQ(mline(line), row.m);
  EXPECT_EQ(saysmore(line), row.says);
  EXPECT_EQ(startssplice(line), row.splices);
}

std::string rowname(const ::testing::TestParamInfo<std::tuple<Row, const char*>>& info) {
  const char* eol = std::get<1>(info.param);
  std::string tail = *eol == '\0' ? "_noeol" : eol[0] == '\r' ? "_crlf" : "_lf";
  return std::string(std::get<0>(info.param).name) + tail;
}

INSTANTIATE_TEST_SUITE_P(Lines, Markers,
                         ::testing::Combine(::testing::ValuesIn(rows),
                                            ::testing::Values("\n", "\r\n", "")),
                         rowname);

}  // namespace
}  // namespace rc

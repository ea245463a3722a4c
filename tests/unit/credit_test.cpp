// The credit line a message header gives: its date part, counted in
// characters, kept whole when short, cut where a word ends, or run on to the
// end of the word it would have cut; the sender part and the index's fields
// beside it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "recipe/credit.h"

namespace rc {
namespace {

// The parts and the line a header's fields make, each asked for first in
// turn: either way they are the same.
void headercredit(std::string_view sender, std::string_view date, CreditParts& parts,
                  std::string& line) {
  Credit linefirst;
  linefirst.fromheader(sender, date);
  line = linefirst.line();
  parts = linefirst.parts();
  Credit partsfirst;
  partsfirst.fromheader(sender, date);
  const CreditParts& other = partsfirst.parts();
  EXPECT_EQ(other.left, parts.left) << date;
  EXPECT_EQ(other.right, parts.right) << date;
  EXPECT_EQ(other.sender, parts.sender) << date;
  EXPECT_EQ(other.date, parts.date) << date;
  EXPECT_EQ(partsfirst.line(), line) << date;
}

struct DateRow {
  const char* why;
  std::string_view field;  // the date field as the header scan hands it over
  std::string_view part;   // the date part of the credit line
};

// "\342\224\200" is a box line of three bytes; "\303\251" an e with an acute
// accent; "\360\237\215\236" a character of four bytes.
constexpr DateRow daterows[] = {
    {"no date field", "", ""},
    {"short, with its line end", "Date: 4/5/93\n", "Date: 4/5/93\n"},
    {"14 with the line end", "Date: 04/5/93\n", "Date: 04/5/93\n"},
    {"15 with the line end", "Date: 04-05-93\n", "Date: 04-05-93\n"},
    {"15 without a line end", "Date: 04-05-931", "Date: 04-05-931"},
    {"15 of 17 bytes", "Date: 12-10\342\224\20091\n", "Date: 12-10\342\224\20091\n"},
    {"15 of 18 bytes", "Date: 12-10\360\237\215\23691\n", "Date: 12-10\360\237\215\23691\n"},
    {"16: the line end follows the 15th", "Date: 04-05-931\n", "Date: 04-05-931"},
    {"16 of 18 bytes", "Date: 12-10\342\224\200910\n", "Date: 12-10\342\224\200910"},
    {"15th a space", "Date: 04-05-93 (21:10)      Number: 1234\n", "Date: 04-05-93 "},
    {"15th a tab", "Date: 04-05-93\t(21:10)\n", "Date: 04-05-93\t"},
    {"a space after the 15th", "Date: Sun 1 Jul 1996\n", "Date: Sun 1 Jul"},
    {"a tab after the 15th", "Date: Sun 1 Jul\t1996\n", "Date: Sun 1 Jul"},
    {"15th a space after a box line", "Date: 12-10\342\224\20091 (18:00)\n",
     "Date: 12-10\342\224\20091 "},
    {"15th a box line, a space after it", "Date: 12-10-91\342\224\200 (18:00)\n",
     "Date: 12-10-91\342\224\200"},
    {"a lone high byte is one", "Date: 12-10\30491 (18:00)\n", "Date: 12-10\30491 "},
    {"a broken sequence is one byte each", "Date: 12-10\342\22491 (18:00)\n",
     "Date: 12-10\342\22491"},
    {"a sequence cut by the field's end", "Date: 12-10-9\342\224", "Date: 12-10-9\342\224"},
    {"inside a word, to the line end", "Date: 10/31/1991 (12:00)\n", "Date: 10/31/1991 (12:00)"},
    {"mail from the internet", "Date: Fri, 12 Jul 1996 23:38:41\n",
     "Date: Fri, 12 Jul 1996 23:38:41"},
    {"two spaces before the 15th", "Date:  10/31/1991 12:00\n", "Date:  10/31/1991 12:00"},
    {"14th a space only", "Date: 12 July 1996 10:00\n", "Date: 12 July 1996 10:00"},
    {"inside a word, without a line end", "Date: 04-05-1993", "Date: 04-05-1993"},
    {"15th a box line inside a word", "Date: 12-10-91\342\224\200(18:00)\n",
     "Date: 12-10-91\342\224\200(18:00)"},
    {"two spaces after the 15th", "Date: 10/31/1991  (12:00)      Number: 77\n",
     "Date: 10/31/1991"},
    {"two spaces right after the 15th's word", "Date: 10/31/19912  x\n", "Date: 10/31/19912"},
    {"two tabs do not stop it", "Date: 10/31/1991\t\t(12:00)\n", "Date: 10/31/1991\t\t(12:00)"},
    {"a space and a tab do not", "Date: 10/31/1991 \t(12:00)\n", "Date: 10/31/1991 \t(12:00)"},
    {"two spaces at the end", "Date: 10/31/1991 (12:00) CET  \n", "Date: 10/31/1991 (12:00) CET"},
    {"38", "Date: Wednesday, 31 October 1991 10:00\n", "Date: Wednesday, 31 October 1991 10:00"},
    {"39", "Date: Wednesday, 31 October 1991, 10:00\n", "Date: Wednesday, 31 October 1991, 10:00"},
    {"40", "Date: Wednesday, 31 October 1991, 10:00Z\n", "Date: Wednesday, 31 October 1991, 10:00"},
    {"40 without a line end", "Date: Wednesday, 31 October 1991, 10:00Z",
     "Date: Wednesday, 31 October 1991, 10:00"},
    {"two spaces after the 39th", "Date: Wednesday, 31 October 1991, 10:00  Number: 5\n",
     "Date: Wednesday, 31 October 1991, 10:00"},
    {"38 of 41 bytes", "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00\n",
     "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00"},
    {"39 of 42 bytes", "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00h\n",
     "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00h"},
    {"40 of 43 bytes", "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00h.\n",
     "Date: mi\303\251rcoles, 31 de octubre \342\224\200 11:00h"},
    {"the 39th of three bytes", "Date: Wednesday, 31 October 1991, 10:0\342\224\200 x\n",
     "Date: Wednesday, 31 October 1991, 10:0\342\224\200"},
};

TEST(HeaderCredit, DatePart) {
  for (const DateRow& row : daterows) {
    CreditParts parts;
    std::string line;
    headercredit("From: RECIPE FAN", row.field, parts, line);
    EXPECT_EQ(parts.right, row.part) << row.why;
    std::string want = "\n  From: RECIPE FAN" + std::string(22, ' ');
    want.append(row.part).push_back('\n');
    EXPECT_EQ(line, want) << row.why;
    EXPECT_EQ(parts.left, "From: RECIPE FAN") << row.why;
    EXPECT_EQ(parts.from, CreditFrom::header) << row.why;
  }
}

// The sender part: cut after 39 bytes, padded to 38; the credit line of a
// long sender and a long date holds 80 characters between its line ends.
TEST(HeaderCredit, SenderPartAndLength) {
  CreditParts parts;
  std::string line;
  const std::string sender = "From: " + std::string(40, 'S');
  headercredit(sender, "Date: Wednesday, 31 October 1991, 10:00:59 +0100\n", parts, line);
  EXPECT_EQ(parts.left, sender.substr(0, 39));
  EXPECT_EQ(line, "\n  " + sender.substr(0, 39) + "Date: Wednesday, 31 October 1991, 10:00\n");
  EXPECT_EQ(line.size(), 82u);
  headercredit("", "Date: 04-05-93 (21:10)\n", parts, line);
  EXPECT_EQ(line, "\n  " + std::string(38, ' ') + "Date: 04-05-93 \n");
}

// The index's sender and date stay as they were: without their labels, up
// to the first two blanks, trimmed, whatever the credit line keeps.
TEST(HeaderCredit, IndexFieldsUnchanged) {
  struct Row {
    std::string_view field;
    std::string_view date;
  };
  constexpr Row rows[] = {
      {"Date: 10/31/1991 (12:00)\n", "10/31/1991 (12:00)"},
      {"Date: 04-05-93 (21:10)      Number: 1234\n", "04-05-93 (21:10)"},
      {"Date:  10/31/1991 12:00\n", ""},
      {"Date: Sun 1 Jul 1996\n", "Sun 1 Jul 1996"},
      {"Date: 4/5/93\n", "4/5/93"},
  };
  for (const Row& row : rows) {
    CreditParts parts;
    std::string line;
    headercredit("From: RECIPE FAN", row.field, parts, line);
    EXPECT_EQ(parts.date, row.date) << row.field;
    EXPECT_EQ(parts.sender, "RECIPE FAN") << row.field;
  }
}

}  // namespace
}  // namespace rc

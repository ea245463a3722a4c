// The recipe markers in one table: the start-line test, the two end-line
// tests, and the continuation tests, every row with LF and with CR LF line
// ends, and without any.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "run/run.h"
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
    {"shortest_start", "MMMMMEALMASTER", true, false, false},
    {"shortest_start_cut", "MMMMMEALMASTE", false, false, false},
    {"shortest_start_master_first", "mmmmmasterMeal", true, false, false},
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
  EXPECT_EQ(dashendline(line), row.dash);
  EXPECT_EQ(mendline(line), row.m);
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

// The start-line test by its words, one place at a time: five dashes or five
// M's first, and the first "MEAL" less than six places before the first
// "MASTER" (or after it), in any case.
bool startbywords(const std::string& text) {
  std::string up = text;
  for (char& c : up) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  if (up.size() < 5 || (up.compare(0, 5, "-----") != 0 && up.compare(0, 5, "MMMMM") != 0)) {
    return false;
  }
  std::size_t meal = up.find("MEAL");
  std::size_t master = up.find("MASTER");
  if (meal == std::string::npos || master == std::string::npos) return false;
  return static_cast<long>(master) - static_cast<long>(meal) < 6;
}

// The names at every place of a piece, up to its last, so that they fall on
// every place of the blocks the test looks at them in and across their
// edges, the one before, at or after the other, and the two last places of
// a name cut off by the line end; then random pieces made of the bytes that
// matter, of every length up to the longest piece.
TEST(Markers, StartLineAtEveryPlace) {
  const std::string eols[] = {"\n", "\r\n", ""};
  for (std::size_t at = 5; at + 4 <= maxpiece; ++at) {
    for (long apart : {-7L, -6L, -1L, 3L, 5L, 6L, 7L, 40L}) {
      std::string text = at % 2 == 0 ? "-----" : "mMmMm";
      text += std::string(at - 5, '.');
      text += at % 3 == 0 ? "mEaL" : "MEAL";
      long master = static_cast<long>(at) + apart;
      if (master < 5) continue;
      if (static_cast<std::size_t>(master) > text.size()) {
        text += std::string(static_cast<std::size_t>(master) - text.size(), ' ');
      }
      text.insert(static_cast<std::size_t>(master), "MaStEr");
      for (std::size_t cut : {text.size(), text.size() - 1, at + 3}) {
        std::string piece = text.substr(0, cut);
        if (piece.size() >= maxpiece) continue;
        for (const std::string& eol : eols) {
          std::string whole = piece + eol;
          ASSERT_EQ(startline(makeline(whole)), startbywords(piece)) << whole;
        }
      }
    }
  }
  std::mt19937 rng(2727);
  const std::string parts[] = {"-----",
                               "MMMMM",
                               "m",
                               "M",
                               "e",
                               "a",
                               "l",
                               "s",
                               "t",
                               "r",
                               "E",
                               "MEAL",
                               "meal",
                               "MASTER",
                               "master",
                               "Mast",
                               "-",
                               " ",
                               std::string(1, '\0')};
  for (int round = 0; round < 20000; ++round) {
    std::string piece = rng() % 2 == 0 ? "-----" : "MMMMM";
    std::size_t want = rng() % (maxpiece - 5);
    while (piece.size() < want) piece += parts[rng() % std::size(parts)];
    piece = piece.substr(0, want < 5 ? 5 : want);
    ASSERT_EQ(startline(makeline(piece + "\n")), startbywords(piece)) << piece;
  }
}

// The start-line test of the current line is made once and kept for that
// line alone: each line read next, from the held lines as from the input,
// is tested anew.
TEST(Markers, StartTestKeptForOneLine) {
  const std::string start = "MMMMM----- Meal-Master\n";
  const std::string plain = "plain\n";
  RunState st;
  for (const std::string* text : {&start, &plain, &plain, &start, &start}) {
    st.held.pushback(makeline(*text));
  }
  for (bool want : {true, false, false, true, true}) {
    ASSERT_TRUE(readline(st));
    EXPECT_EQ(startcurrent(st), want);
    EXPECT_EQ(startcurrent(st), want);
  }
}

// A piece is tested on its own bytes: a name that the piece's end cuts off
// is not made whole by the bytes after it in the buffer, as the rest of a
// line longer than a piece would make it, wherever the cut falls.
TEST(Markers, NamesAreLookedForInThePieceAlone) {
  for (std::size_t cut = 14; cut <= maxpiece; ++cut) {
    for (std::size_t kept = 1; kept < 6; ++kept) {
      // The piece ends with the first `kept` letters of "MASTER"; "MEAL" is
      // just before them.
      if (cut < 5 + 5 + kept) continue;
      std::string buf = "-----" + std::string(cut - 5 - 5 - kept, '.') + "MEAL " +
                        std::string("MASTER").substr(0, kept);
      ASSERT_EQ(buf.size(), cut);
      buf += std::string("MASTER").substr(kept) + " and more of the line\n";
      Line piece{buf.data(), cut, Eol::none};
      EXPECT_FALSE(startline(piece)) << cut << " " << kept;
      Line whole = makeline(buf);
      EXPECT_TRUE(startline(whole)) << cut << " " << kept;
    }
  }
}

// What a header's copy left: the bytes that reached the file by then, the
// counts, the current line and where it stands, and where the input is.
struct AfterHeader {
  long long flushed = -1;
  std::int64_t read = 0;
  std::int64_t written = 0;
  std::string current;
  bool midline = false;
  std::uint64_t offset = 0;
  std::uint64_t lineno = 0;
  bool openline = false;
  bool currentwritten = false;
  Eol eol = Eol::none;
  std::uint64_t inat = 0;
  std::uint64_t inlf = 0;
  std::string credits;
  bool operator==(const AfterHeader&) const = default;
};

std::ostream& operator<<(std::ostream& os, const AfterHeader& a) {
  return os << "flushed " << a.flushed << " read " << a.read << " written " << a.written
            << " current [" << a.current << "] midline " << a.midline << " at " << a.offset
            << " line " << a.lineno << " open " << a.openline << " current written "
            << a.currentwritten << " eol " << static_cast<int>(a.eol) << " input at " << a.inat
            << " line ends " << a.inlf << " credit [" << a.credits << "]";
}

// Reads `in` through a reader of the smallest buffer, writing each line, up
// to the first header, and copies that; the writer writes in this thread, so
// that each settle shows in the file at once.
AfterHeader copyfirstheader(const std::string& in, bool quick) {
  int infd = memfd_create("in", 0);
  int outfd = memfd_create("out", 0);
  EXPECT_EQ(::write(infd, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  ::lseek(infd, 0, SEEK_SET);
  AfterHeader got;
  {
    RunState st;
    st.quick = quick;
    st.creditout.open(::dup(outfd), false);
    st.input.open(infd, LineReader::minbufsize, false);
    st.input.lendto(st.creditout, st.recipeout);
    while (readline(st)) {
      if (!opensheader(st.current)) {
        writeline(st);
        continue;
      }
      copyheader(st);
      struct stat sb {};
      ::fstat(outfd, &sb);
      got = {sb.st_size,
             st.linesread,
             st.lineswritten,
             std::string(st.current.raw()),
             st.current.midline,
             st.current.offset,
             st.current.lineno,
             st.openline,
             st.currentwritten,
             st.eol,
             st.inat,
             st.inlf,
             st.credit.line()};
      break;
    }
  }
  ::close(outfd);
  return got;
}

// The header taken where it lies in the reader's buffer leaves what reading
// it a line at a time leaves, also where the buffer ends inside it or just
// after it: there the reader fills its buffer and settles the writers on the
// way, and the header is read a line at a time from there. The headers hold
// the lines whose pieces are cut at their edges: a line of exactly 179
// characters (a full piece, its line end alone in the next), one of 178 and
// a CR LF, one of 180, a trigger line longer than a piece, a further piece
// that begins with a byte above 127, and a start line inside the header;
// and CR LF lines after an LF trigger line, the scan ending on the first
// piece of a long line, whose line end is then the last one read. Each is
// followed by more than a piece.
TEST(Markers, HeaderWhereItLiesAsReadLineByLine) {
  const std::string eq = std::string(79, '=') + "\n";
  const std::string board = " BBS: The Kitchen Table BBS\n";
  const std::string date = "Date: 01-02-94 (10:00)  Number: 7\n";
  const std::string from = "From: ANNA LINDQVIST  Refer#: NONE\n";
  const std::string full = "Subj: " + std::string(173, 's') + "\n";  // 179 characters
  // Each header, and whether its scan reads a field within its six lines.
  const std::pair<std::string, bool> headers[] = {
      {eq + board + date + from + "  To: ALL  Recvd: NO\nSubj: Soup\n" + std::string(79, '-') +
           "\n",
       true},
      {eq + board + full + "  To: ALL\n" + date + "x\ny\n" + from, true},
      {eq + board + "  To: ALL\n" + "x\ny\nz\n" + full + from, false},
      {eq + board + "  To: ALL\n" + "x\ny\nz\nw\n" + full + from, false},
      {eq + board + full + full + full + date + from, false},
      {eq + board + "Subj: " + std::string(172, 's') + "\r\n" + date + from, true},
      {eq + board + "Subj: " + std::string(174, 's') + "\n" + date + from, true},
      {std::string(181, '=') + "\n" + board + date + from, true},
      {std::string(179, '=') + "\n" + board + date + from, true},
      {eq + board + std::string(179, 'a') + "\xb3 BBS: not the top\n" + date + from, true},
      {eq + board + date + "MMMMM----- Recipe via Meal-Master (tm) v8.05\n" + from, true},
      {eq + " BBS: X\r\nDate: 01-02-94\r\nFrom: ANNA\r\n" + std::string(200, 'l') + "\n", true},
  };
  std::string tail;
  while (tail.size() < 2000) tail += "  Stir until smooth.\n";
  for (std::size_t h = 0; h < std::size(headers); ++h) {
    for (std::size_t pad = 1; pad < 2 * LineReader::minbufsize; ++pad) {
      std::string in;
      while (in.size() < pad)
        in += std::string(std::min<std::size_t>(pad - in.size(), 40) - 1, 'x') + "\n";
      in += headers[h].first + tail;
      AfterHeader quick = copyfirstheader(in, true);
      AfterHeader own = copyfirstheader(in, false);
      ASSERT_EQ(quick, own) << "header " << h << ", " << pad << " bytes before it";
      ASSERT_EQ(own.credits.empty(), !headers[h].second) << h << " " << pad;
    }
  }
}

// The header trigger: nineteen '=' anywhere or a first byte above 127, on a
// piece that begins a line; a piece that goes on a longer line never opens
// a header.
TEST(Markers, OpensHeader) {
  struct {
    const char* name;
    std::string text;
    bool midline;
    bool opens;
  } rows[] = {
      {"nineteen_equals", std::string(19, '='), false, true},
      {"eighteen_equals", std::string(18, '='), false, false},
      {"equals_after_text", "x " + std::string(19, '=') + " y", false, true},
      {"box_frame", "\xe2\x94\x80 Area: COOKING", false, true},
      {"byte_127", "\x7f frame", false, false},
      {"equals_going_on_a_line", std::string(19, '='), true, false},
      {"high_byte_going_on_a_line", "\xcd\xcd\xcd", true, false},
  };
  for (const auto& r : rows) {
    for (const char* eol : {"\n", "\r\n", ""}) {
      std::string text = r.text + eol;
      Line line = makeline(text);
      line.midline = r.midline;
      EXPECT_EQ(opensheader(line), r.opens) << r.name << " " << eol;
    }
  }
}

// The sender field is the text from "From:" to the first double blank or the
// line end, as found.
TEST(Senders, FieldOfALine) {
  struct {
    const char* line;
    const char* field;
  } rows[] = {
      {"From: CHRIS PRIEDE                 Refer#: NONE", "From: CHRIS PRIEDE"},
      {"  From: Vincze@dseg.ti.com    Read: Yes", "From: Vincze@dseg.ti.com"},
      {"From: RECIPE FAN ", "From: RECIPE FAN "},
      {"From:\tED KOWALSKI", "From:\tED KOWALSKI"},
      {"Date: 1-2-93  From: A  B", "From: A"},
      {"  To: ALL", ""},
      {"from: lower case", ""},
  };
  for (const auto& r : rows) {
    std::string text = std::string(r.line) + "\n";
    EXPECT_EQ(senderfield(makeline(text)), r.field) << r.line;
  }
}

// Two fields name one sender when, past "From:" and the blanks at either end,
// one begins with the other, letters in any case.
TEST(Senders, SameSender) {
  struct {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"From: ED KOWALSKI", "From: ED KOWALSKI", true},
      {"From: ed kowalski", "From: ED KOWALSKI", true},
      {"From: ED KOWALSKI ", "From:   ED KOWALSKI", true},
      {"From: x@y.com", "From: x@Y.COM (X Y)", true},
      {"From: x@Y.COM (X Y)", "From: x@y.com", true},
      {"From: CHRIS PRIEDE", "From: CHRIS SMITH", false},
      {"From: CHRIS", "From: CHRIS SMITH", true},
      {"From:\tED KOWALSKI", "From: ED KOWALSKI", false},
      {"From:\tED KOWALSKI", "From:\ted kowalski", true},
      {"From: \xc4LBERT", "From: \xe4LBERT", false},  // only a to z change case
      {"From:", "From: ANYONE", true},
  };
  for (const auto& r : rows) EXPECT_EQ(samesender(r.a, r.b), r.same) << r.a << " | " << r.b;
}

}  // namespace
}  // namespace rc

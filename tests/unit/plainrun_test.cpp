// The plain-line scan: where runs stop, and, on many random buffers, that no
// line it takes is one the routines would treat other than by copying it.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <random>
#include <string>
#include <vector>

#include "recipe/plainrun.h"
#include "recipe/text.h"
#include "run/run.h"
#include "testutil.h"

namespace rc {
namespace {

struct Row {
  const char* name;
  std::string buf;
  Plain kind;
  std::size_t lines;  // how many lines the run takes
};

const std::string ingredient = "      2 c  Flour\r\n";
const std::string prose = "  Stir until smooth.\n";

const Row rows[] = {
    {"ingredients", ingredient + ingredient + "MMMMM\r\n", Plain::recipe, 2},
    {"stops_at_dash_end", prose + "-----\n" + prose, Plain::recipe, 1},
    {"stops_at_m_end_with_blanks", prose + "  MMMMM\n" + prose, Plain::recipe, 1},
    {"line_of_blanks_is_plain", prose + "     \n", Plain::recipe, 2},
    {"stops_at_m_end_after_other_bytes", prose + " - MMMMM -\r\n", Plain::recipe, 1},
    {"m_inside_is_plain", "  M-M-M x\n", Plain::recipe, 1},
    {"stops_at_continued", prose + "Continued in next message\n", Plain::recipe, 1},
    {"ued_alone_stops_too", prose + "glued\n" + prose, Plain::recipe, 1},
    {"stops_at_start_line", prose + "----- Meal-Master\n", Plain::recipe, 1},
    {"lower_m_stops", prose + "mmmmm\n", Plain::recipe, 1},
    {"empty_lines", "\n\r\n\n", Plain::recipe, 3},
    {"partial_last_line_left", prose + "no line end", Plain::recipe, 1},
    {"long_line_left", prose + std::string(179, 'x') + "\n", Plain::recipe, 1},
    {"longest_single_piece", std::string(178, 'x') + "\n", Plain::recipe, 1},
    {"takes_lines_that_begin_with_m", prose + "Mix well.\n" + "mmmm\n" + prose, Plain::recipe, 4},
    {"takes_lines_of_two_dashes", prose + "-- 2 c  Flour\n" + prose, Plain::recipe, 3},
    {"stops_at_three_dashes", prose + "---\n" + prose, Plain::recipe, 1},
    {"text_takes_a_tear_line", "--- Blue Wave/DOS v2.30\n" + prose, Plain::text, 2},
    {"text_stops_at_five_dashes", prose + "-----\n" + prose, Plain::text, 1},
    {"text_stops_at_five_m", prose + "mMmMm Recipe via Meal-Master\n", Plain::text, 1},
    {"text_leaves_a_partial_tear_line", prose + "---", Plain::text, 1},
    {"text_stops_at_equals", prose + "a = b\n", Plain::text, 1},
    {"text_stops_at_high_byte", prose + "\xc9\xcd\xcd\n", Plain::text, 1},
    {"text_takes_blank_lines_of_dashes", "  ---\n" + prose, Plain::text, 2},
    {"nohead_takes_equals_and_high_bytes", "a = b\n\xc9\xcd\n" + prose, Plain::nohead, 3},
    {"titled_stops_at_a_title", prose + "      Title: Lemon Bars\n" + prose, Plain::titled, 1},
    {"titled_stops_at_title_in_any_case", prose + "an eNTitLed line\n", Plain::titled, 1},
    {"titled_stops_at_a_title_without_colon", prose + "TITLE\n", Plain::titled, 1},
    {"titled_takes_a_title_cut_short", prose + "TI TLE: x\n" + prose, Plain::titled, 3},
    {"titled_stops_at_the_first_letters_of_a_title", prose + "tItl: x\n", Plain::titled, 1},
    {"titled_stops_at_m_end", prose + "MMMMM\n", Plain::titled, 1},
    {"titled_stops_at_continued", prose + "continued in next message\n", Plain::titled, 1},
    {"recipe_takes_a_title", prose + "      Title: Lemon Bars\n" + prose, Plain::recipe, 3},
    {"first_line_not_plain", "MMMMM\n" + prose, Plain::recipe, 0},
    {"empty_buffer", "", Plain::text, 0},
};

// Rows print as their names, which keeps the names of the tests short.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class PlainRun : public ::testing::TestWithParam<Row> {};

// Every way the scan has that this processor can take.
std::vector<Way> ways() {
  std::vector<Way> all;
  for (Way w : {Way::best, Way::portable, Way::sse2, Way::avx2}) {
    if (canuse(w)) all.push_back(w);
  }
  return all;
}

TEST_P(PlainRun, Stops) {
  const Row& row = GetParam();
  for (Way way : ways()) {
    SCOPED_TRACE(static_cast<int>(way));
    rc::Run r = plainrun(row.buf, row.kind, way);
    EXPECT_EQ(r.lines, row.lines);
    // The run is made of whole lines.
    if (r.lines > 0) {
      EXPECT_EQ(row.buf[r.bytes - 1], '\n');
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, PlainRun, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A line that stops the run, after a first line of every length, so that its
// mark falls on every place of a block and across block edges.
TEST(PlainRun, StopsAtEveryOffset) {
  const std::pair<std::string, Plain> stoppers[] = {
      {"  MMMMM\n", Plain::recipe},
      {"Continued in next message\n", Plain::recipe},
      {"---\n", Plain::recipe},
      {"MMMMM Meal-Master\n", Plain::text},
      {"=================== x\n", Plain::text},
      {std::string(179, 'y') + "\n", Plain::nohead},
      {"  Title: Soup\n", Plain::titled},
  };
  for (const auto& [stopper, kind] : stoppers) {
    for (std::size_t k = 0; k < 150; ++k) {
      std::string buf(k, 'x');
      buf.append("\n").append(stopper).append(prose);
      for (Way way : ways()) {
        rc::Run r = plainrun(buf, kind, way);
        EXPECT_EQ(r.lines, 1u) << stopper << k << " " << static_cast<int>(way);
        EXPECT_EQ(r.bytes, k + 1);
      }
    }
  }
}

// The lines of `buf` that `t` tells of, counted from 0, once each.
std::vector<std::size_t> titlelines(const std::string& buf, const Titles& t) {
  std::vector<std::size_t> got;
  EXPECT_EQ(t.ended, t.n);
  for (std::size_t k = 0; k < t.n; ++k) {
    // Each is told of from its first byte to its line end.
    EXPECT_TRUE(t.at[k] == 0 || buf[t.at[k] - 1] == '\n') << t.at[k];
    EXPECT_EQ(buf.find('\n', t.at[k]), t.end[k]) << t.at[k];
    auto line = static_cast<std::size_t>(
        std::count(buf.begin(), buf.begin() + static_cast<long>(t.at[k]), '\n'));
    if (got.empty() || got.back() != line) got.push_back(line);
  }
  return got;
}

// With the titles noted, a line that could show one stays in the run and is
// told of; it still ends the run when it is no plain line for another reason
// (then it is not told of, even when its mark came before that reason, a
// block earlier), and when there is no room left to note it.
TEST(PlainRun, TitlesStayInTheRun) {
  std::string many;
  for (std::size_t i = 0; i < Titles::most; ++i)
    many += "      Title: Soup " + std::to_string(i) + "\n";
  struct {
    const char* name;
    std::string buf;
    std::size_t lines;
    std::vector<std::size_t> titles;  // the lines told of
  } rows[] = {
      {"one_title", prose + "      Title: Lemon Bars\n" + prose, 3, {1}},
      {"titles_in_any_case", "Title: a\r\ntItLe: b\nno tit here\nMMMMM\n", 3, {0, 1, 2}},
      {"two_marks_one_line", prose + "Title: titbits\n" + prose, 3, {1}},
      {"title_that_says_continued", prose + "Title: glued\n" + prose, 1, {}},
      {"mark_a_block_before_the_stop", prose + "Title:" + std::string(70, 'x') + " glued\n", 1, {}},
      {"title_starting_a_recipe", prose + "----- Title: Meal-Master\n", 1, {}},
      {"as_many_as_there_is_room_for", many + prose, Titles::most + 1, {}},
      {"one_more_than_room", many + "  Title: one more\n" + prose, Titles::most, {}},
  };
  for (auto& row : rows) {
    if (row.titles.empty() && row.lines >= Titles::most) {
      for (std::size_t i = 0; i < Titles::most; ++i) row.titles.push_back(i);
    }
    for (Way way : ways()) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(static_cast<int>(way)));
      Titles t;
      rc::Run r = plainrun(row.buf, Plain::titled, way, &t);
      EXPECT_EQ(r.lines, row.lines);
      EXPECT_EQ(titlelines(row.buf, t), row.titles);
    }
  }
}

// Random lines built from the bytes the tests care about, in buffers of every
// length: each line of a run passes none of the routines' tests.
TEST(PlainRun, AgreesWithTheMarkers) {
  std::mt19937 rng(12345);
  const std::string parts[] = {"-",           "M",  "m",        " ",       "=",     "u",
                               "e",           "d",  "ontinued", "message", "MMMMM", "---",
                               "Meal-Master", "\r", "x",        "\xc9",    "ued",   "TITLE",
                               "tit",         "Le", ":",        "title"};
  for (int round = 0; round < 3000; ++round) {
    std::string buf;
    std::size_t lines = 1 + rng() % 40;
    for (std::size_t i = 0; i < lines; ++i) {
      std::size_t len = rng() % 12;
      for (std::size_t k = 0; k < len; ++k) buf += parts[rng() % std::size(parts)];
      if (rng() % 50 == 0) buf += std::string(170 + rng() % 20, 'x');
      buf += (rng() % 2 == 0) ? "\n" : "\r\n";
    }
    for (int noting = 0; noting < 5; ++noting) {
      // The fifth kind is the titled one with its titles noted.
      Plain kind = noting == 4 ? Plain::titled : static_cast<Plain>(noting);
      Titles t;
      Titles* titles = noting == 4 ? &t : nullptr;
      rc::Run r = plainrun(buf, kind, Way::best, titles);
      std::vector<std::size_t> told =
          titles != nullptr ? titlelines(buf, t) : std::vector<std::size_t>{};
      // Every way finds the same run, and tells of the same titles.
      for (Way way : ways()) {
        Titles ot;
        rc::Run other = plainrun(buf, kind, way, titles != nullptr ? &ot : nullptr);
        ASSERT_EQ(other.bytes, r.bytes) << static_cast<int>(way);
        ASSERT_EQ(other.lines, r.lines) << static_cast<int>(way);
        ASSERT_EQ(other.last, r.last) << static_cast<int>(way);
        if (titles != nullptr) {
          ASSERT_EQ(ot.n, t.n);
          ASSERT_TRUE(std::equal(ot.at, ot.at + ot.n, t.at));
        }
      }
      std::size_t at = 0;
      for (std::size_t n = 0; n < r.lines; ++n) {
        std::size_t lf = buf.find('\n', at);
        ASSERT_NE(lf, std::string::npos);
        std::string text = buf.substr(at, lf + 1 - at);
        Line line = test::makeline(text);
        ASSERT_LE(line.size(), maxpiece) << text;
        EXPECT_FALSE(startline(line)) << text;
        if (kind == Plain::recipe || kind == Plain::titled) {
          EXPECT_FALSE(dashendline(line) || mendline(line) || saysmore(line)) << text;
        }
        if (kind == Plain::titled) {
          // A line that could show a title is in a run only when it is told of.
          std::string up(line.body());
          for (char& c : up) c = upper(c);
          bool istold = std::find(told.begin(), told.end(), n) != told.end();
          if (!istold) {
            EXPECT_EQ(up.find("TITLE"), std::string::npos) << text;
          } else {
            EXPECT_NE(up.find("TIT"), std::string::npos) << text;
          }
        }
        if (kind == Plain::text) {
          EXPECT_FALSE(line.at(0) > 127 || text.find("===================") != std::string::npos)
              << text;
        }
        if (n + 1 == r.lines) {
          EXPECT_EQ(r.last, at);
        }
        at = lf + 1;
      }
      EXPECT_EQ(at, r.bytes);
    }
  }
}

// Room for a text whose bytes past its first `allowed` cannot be read: they
// lie in pages the process may not touch, so a scan that looks at them
// faults. Only the first `allowed` bytes are laid down.
class Guarded {
 public:
  Guarded(std::size_t allowed, std::size_t most)
      : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
        readable_((allowed + page_ - 1) / page_ * page_),
        size_(readable_ + (most + page_ - 1) / page_ * page_ + page_) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<char*>(p);
    EXPECT_EQ(mprotect(base_ + readable_, size_ - readable_, PROT_NONE), 0);
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  ~Guarded() { munmap(base_, size_); }

  // The text as the scan sees it: all of its length, but only its first
  // `allowed` bytes where they can be read.
  std::string_view lay(std::string_view text, std::size_t allowed) {
    allowed = std::min({allowed, text.size(), readable_});
    char* at = base_ + readable_ - allowed;
    std::memcpy(at, text.data(), allowed);
    return {at, std::min(text.size(), size_ - (readable_ - allowed))};
  }

 private:
  std::size_t page_;
  std::size_t readable_;
  std::size_t size_;
  char* base_ = nullptr;
};

// How far past the run a scan may look: the line after it, and a block or
// two of the bytes after that.
constexpr std::size_t lookpast = maxpiece + std::size_t{2} * 64;

// The scan does work in proportion to the lines it takes: after a line too
// long to be one piece, or in bytes without any line end, it stops within a
// few blocks, wherever the buffer ends. Bytes past that cannot be read here.
TEST(PlainRun, LooksNoFurtherThanALongLine) {
  const std::string lead = prose + prose;
  const std::string tails[] = {std::string(1 << 20, 'x'), std::string(1 << 20, '\0'),
                               std::string(1 << 20, 'x') + "\n" + prose};
  for (const std::string& tail : tails) {
    for (std::size_t shift = 0; shift < 64; shift += 7) {
      std::string buf(shift, 'y');
      buf.append("\n").append(lead).append(tail);
      std::size_t run = shift + 1 + lead.size();
      Guarded room(run + lookpast, buf.size());
      std::string_view guarded = room.lay(buf, run + lookpast);
      for (Plain kind : {Plain::text, Plain::nohead, Plain::recipe, Plain::titled}) {
        for (Way way : ways()) {
          rc::Run r = plainrun(guarded, kind, way);
          EXPECT_EQ(r.bytes, run) << shift << " " << int(way);
          Titles t;
          r = plainrun(guarded, kind, way, &t);
          EXPECT_EQ(r.bytes, run) << shift << " " << int(way);
        }
      }
    }
  }
}

// The scan as the line loop drives it, over a 4 MiB line without a line end
// read through buffers of every kind: every piece is followed by a scan of
// what is buffered after it, and none of those scans looks further than a
// piece and two blocks, so that all of them together look at each byte a
// few times at most, not once for every piece.
TEST(PlainRun, LinearWorkOnOneLongLine) {
  std::string data(std::size_t{4} << 20, 'x');
  for (std::size_t i = 0; i < data.size(); i += 4099) data[i] = static_cast<char>('A' + i % 26);
  for (std::size_t size : {LineReader::minbufsize, std::size_t{4096}, LineReader::bufsize}) {
    int fd = memfd_create("long", 0);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    lseek(fd, 0, SEEK_SET);
    LineReader reader(fd, size);
    Guarded room(lookpast, 2 * LineReader::bufsize + lookpast);
    std::size_t got = 0;
    Line l;
    while (reader.next(l)) {
      got += l.raw().size();
      rc::Run r = plainrun(room.lay(reader.rest(), lookpast), Plain::text);
      EXPECT_EQ(r.lines, 0u);
    }
    EXPECT_EQ(got, data.size());
  }
}

}  // namespace
}  // namespace rc

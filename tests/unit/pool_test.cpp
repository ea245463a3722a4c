// The pool of workers: the batches it hands on end where a record closes,
// once they hold their bytes or their number of closing records, and the
// results come in the order of the batches, with threads and without.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "io/pool.h"

namespace rc {
namespace {

constexpr std::size_t batch = 2 * Pool<std::string>::maxrecord;

// The batches a pool handed on, in the order their results came.
struct Seen {
  std::vector<std::string> batches;
  Pool<std::string> pool;
  Seen(std::size_t workers, bool threads, std::size_t closes)
      : pool([](std::size_t, std::string_view b) { return std::string(b); },
             [this](std::string&& b) { batches.push_back(b); }, workers, threads, batch, closes) {}
};

std::size_t count(std::string_view s, char c) {
  std::size_t n = 0;
  for (char x : s) n += x == c ? 1 : 0;
  return n;
}

TEST(Pool, BatchGoesOnAtItsNumberOfClosings) {
  // In the run's own thread a batch is worked on as it is handed on.
  Seen s(2, false, 3);
  s.pool.put(false, "a");
  s.pool.put(true, "(");
  s.pool.put(false, "b");
  EXPECT_TRUE(s.batches.empty()) << "two closings of three";
  s.pool.put(false, "c");
  ASSERT_EQ(s.batches.size(), 1u);
  EXPECT_EQ(s.batches[0], "a(bc");
  s.pool.put(false, "d");
  s.pool.put(false, "e");
  EXPECT_EQ(s.batches.size(), 1u);
  s.pool.finish();
  ASSERT_EQ(s.batches.size(), 2u);
  EXPECT_EQ(s.batches[1], "de");
}

TEST(Pool, BatchesInOrderWithAndWithoutThreads) {
  // Recipes of an open record and a closing one; some batches end on their
  // bytes (long records), the others on their closings.
  for (bool threads : {false, true}) {
    for (std::size_t closes : {std::size_t{1}, std::size_t{4}, std::size_t{1000}}) {
      Seen s(3, threads, closes);
      std::string all;
      for (int i = 0; i < 600; ++i) {
        std::string open = "<" + std::string(static_cast<std::size_t>(i * 37 % 5000), 'x');
        s.pool.put(true, open);
        s.pool.put(false, ">");
        all += open + ">";
      }
      s.pool.finish();
      std::string joined;
      for (const std::string& b : s.batches) {
        joined += b;
        EXPECT_LE(count(b, '>'), closes);
        EXPECT_LE(b.size(), batch);
        EXPECT_EQ(b.front(), '<') << "a batch begins with a recipe";
        EXPECT_EQ(b.back(), '>') << "a batch ends where a recipe closes";
      }
      EXPECT_EQ(joined, all) << "threads " << threads << ", closes " << closes;
      if (closes == 4) {
        // 600 recipes fit in no fewer batches than 150; the long ones need
        // more.
        EXPECT_GE(s.batches.size(), 150u);
        EXPECT_LT(s.batches.size(), 600u);
      }
    }
  }
}

}  // namespace
}  // namespace rc

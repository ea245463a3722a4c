// The recipes of --unique waiting for their verdicts: the ring that keeps
// them in order through its growth, its bound on what waits, the bound on
// one recipe kept back, and the bytes lent to it, with verdicts that come
// when the test says.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "io/writer.h"
#include "recipe/waiting.h"

namespace rc {
namespace {

// A Waiting whose verdicts are the test's: `repeats` says of each recipe, in
// order, whether it repeats; `come` of them have come. Asked to wait, it
// makes every verdict of the recipes ended come, as the check does.
class Scripted : public Waiting {
 public:
  Scripted() { open(false); }
  std::vector<bool> repeats;
  std::size_t ended = 0;
  std::size_t come = 0;
  std::size_t taken = 0;
  std::size_t waits = 0;  // how often it was asked to wait for a verdict

  // A recipe of the bytes `bytes`, copied, whose verdict will be `repeated`.
  void recipe(const std::string& bytes, bool repeated, Writer& out) {
    begin();
    put(bytes, out);
    ended_(repeated, out);
  }
  void ended_(bool repeated, Writer& out) {
    repeats.push_back(repeated);
    ++ended;
    end(out);
  }

 protected:
  bool verdict(bool& repeated, bool wait) override {
    EXPECT_LT(taken, ended) << "a verdict asked for with no recipe ended";
    if (taken == come) {
      if (!wait) return false;
      ++waits;
      come = ended;
    }
    repeated = repeats.at(taken++);
    return true;
  }
};

// An output file, read back once closed.
class Output {
 public:
  Output() : fd_(::mkstemp(name_)), w(fd_, false) {}
  ~Output() { ::unlink(name_); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::string text() {
    EXPECT_EQ(w.close(), 0);
    std::FILE* f = std::fopen(name_, "rb");
    std::string got;
    if (f == nullptr) return got;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
    std::fclose(f);
    return got;
  }

 private:
  char name_[32] = "/tmp/rcwaiting.XXXXXX";
  int fd_;

 public:
  Writer w;
};

// The bounds: what waits (512 KiB, as the manual says), the room each
// recipe waiting counts besides its bytes, one recipe kept back (1 MiB).
constexpr std::size_t cap = 524288;
constexpr std::size_t room = 256;
constexpr std::size_t holdcap = 1048576;

// The ring grows while it is full, its oldest recipe not first among its
// slots; every recipe still comes out in its order, and a repeat is left
// out. A ring put in a new order without starting it again at its first
// slot gives the recipes out of order or loses them.
TEST(Waiting, RingKeepsTheOrderAsItGrows) {
  Output out;
  Scripted s;
  s.recipe("one,", false, out.w);
  s.recipe("two,", false, out.w);
  EXPECT_EQ(s.size(), 2u);
  s.come = 1;
  s.recipe("three,", false, out.w);  // a third slot, and the first recipe goes
  EXPECT_EQ(s.size(), 2u);
  s.recipe("four,", true, out.w);   // in the first slot again, behind the others
  s.recipe("five,", false, out.w);  // a fourth slot, the oldest recipe in the second
  s.recipe("six,", false, out.w);
  EXPECT_EQ(s.size(), 5u);
  EXPECT_EQ(s.waits, 0u);
  s.settle(out.w);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.bytes(), 0u);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.leftout(), 1);
  EXPECT_EQ(out.text(), "one,two,three,five,six,");
}

// Recipes of every size, ended while their verdicts come late and in
// bunches, come out in their order less those that repeat, whatever the
// ring's growth and turns; what waits is counted as it should be.
TEST(Waiting, ManyRecipesComeOutInOrder) {
  std::mt19937 random(33);
  for (int round = 0; round < 20; ++round) {
    Output out;
    Scripted s;
    std::string kept;
    std::int64_t leftout = 0;
    std::vector<std::size_t> sizes;
    for (int k = 0; k < 300; ++k) {
      std::size_t n = random() % 4 == 0 ? random() % 20000 : random() % 60;
      std::string bytes = "<" + std::to_string(round) + "." + std::to_string(k) + ">";
      bytes.append(n, static_cast<char>('a' + k % 26));
      bool repeated = random() % 3 == 0;
      s.recipe(bytes, repeated, out.w);
      if (repeated) {
        ++leftout;
      } else {
        kept += bytes;
      }
      sizes.push_back(bytes.size());
      // The recipes whose verdicts are not taken wait, and count.
      std::size_t counted = 0;
      for (std::size_t i = s.taken; i < s.ended; ++i) counted += sizes[i] + room;
      ASSERT_EQ(s.size(), s.ended - s.taken) << round << " " << k;
      ASSERT_EQ(s.bytes(), counted) << round << " " << k;
      // Verdicts come by the bunch, now and then.
      if (random() % 3 == 0) s.come = std::min(s.ended, s.come + random() % 8);
    }
    s.settle(out.w);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.bytes(), 0u);
    EXPECT_EQ(s.leftout(), leftout);
    EXPECT_EQ(out.text(), kept) << round;
  }
}

// What waits is bounded: up to `undecidedcap` bytes, each recipe counted
// with the room of its slot, nothing is waited for; one byte more, and the
// verdicts are waited for and every recipe settled.
TEST(Waiting, BoundOnWhatWaits) {
  struct {
    std::size_t recipes;
    std::size_t bytes;  // of each recipe
    std::size_t more;   // of the last one besides
    bool waits;
  } rows[] = {
      {1, cap - room, 0, false},          {1, cap - room, 1, true},
      {cap / room, 0, 0, false},          {cap / room + 1, 0, 0, true},
      {cap / (2 * room), room, 0, false}, {cap / (2 * room), room, 1, true},
  };
  for (const auto& row : rows) {
    Output out;
    Scripted s;
    std::string all;
    for (std::size_t k = 0; k < row.recipes; ++k) {
      std::size_t n = row.bytes + (k + 1 == row.recipes ? row.more : 0);
      std::string bytes(n, static_cast<char>('a' + k % 26));
      s.recipe(bytes, false, out.w);
      all += bytes;
    }
    EXPECT_EQ(s.waits, row.waits ? 1u : 0u) << row.recipes << " " << row.bytes;
    EXPECT_EQ(s.size(), row.waits ? 0u : row.recipes) << row.recipes << " " << row.bytes;
    EXPECT_EQ(s.bytes(), row.waits ? 0u : cap) << row.recipes << " " << row.bytes;
    s.settle(out.w);
    EXPECT_EQ(out.text(), all) << row.recipes << " " << row.bytes;
  }
}

// A recipe is kept back up to `holdcap` bytes. One byte more, and the
// recipes before it are settled and it goes to the file as it comes,
// repeated or not; the slot it leaves serves a later repeat, which is left
// out.
TEST(Waiting, BoundOnOneRecipe) {
  for (std::size_t size : {holdcap, holdcap + 1}) {
    const bool outgrows = size > holdcap;
    Output out;
    Scripted s;
    s.recipe("before,", true, out.w);
    s.recipe("kept,", false, out.w);
    s.begin();
    std::string big(size - 7, 'x');
    s.put(big, out.w);
    s.puttext(",\n", Eol::crlf, out.w);
    EXPECT_TRUE(s.holding()) << size;
    EXPECT_EQ(s.size(), 2u) << size;
    s.lend("tail", out.w);  // the last four bytes
    EXPECT_EQ(s.holding(), !outgrows) << size;
    EXPECT_EQ(s.size(), outgrows ? 0u : 2u) << size;
    EXPECT_EQ(s.waits, outgrows ? 1u : 0u) << size;
    s.ended_(true, out.w);  // a repeat, kept when it outgrew the bound
    EXPECT_FALSE(s.holding());
    s.recipe("again,", true, out.w);
    s.settle(out.w);
    // The slot of the recipe that outgrew the bound, taken again.
    s.recipe("last,", true, out.w);
    s.recipe("new,", false, out.w);
    s.settle(out.w);
    EXPECT_EQ(s.leftout(), outgrows ? 3 : 4) << size;
    // The recipe that outgrew the bound is too long to be shown.
    EXPECT_TRUE(out.text() == (outgrows ? "kept," + big + ",\r\ntailnew," : "kept,new,")) << size;
  }
}

// Bytes lent stay lent until the reader is about to move on: then those of
// the recipe being copied and of every recipe waiting are copied, and the
// buffer they came from may change.
TEST(Waiting, KeepsWhatItWasLent) {
  Output out;
  Scripted s;
  EXPECT_TRUE(s.empty());
  std::string buffer = "first,second,third,open,";
  std::string_view b(buffer);
  for (std::size_t at : {0u, 6u, 13u}) {
    s.begin();
    EXPECT_FALSE(s.empty());
    s.lend(b.substr(at, b.find(',', at) + 1 - at), out.w);
    s.ended_(at == 6, out.w);
  }
  s.begin();
  s.lend(b.substr(19), out.w);
  s.keep();
  buffer.assign(buffer.size(), '#');  // the reader moved on
  s.ended_(false, out.w);
  s.settle(out.w);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.leftout(), 1);
  EXPECT_EQ(out.text(), "first,third,open,");
}

}  // namespace
}  // namespace rc

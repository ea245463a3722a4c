// The keyed digest of a recipe under the duplicate rule, and the duplicate
// table that remembers the digests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "index/digest.h"
#include "index/digesttable.h"

namespace rc {
namespace {

constexpr std::array<unsigned char, DigestKey::size> fixedkey = {1, 2, 3, 4, 5, 6, 7, 8};

// The digest of a recipe made of a title and whole lines.
DigestValue recipe(const DigestKey& key, std::string_view title,
                   const std::vector<std::string>& lines) {
  RecipeDigest d(key);
  d.title(title);
  for (const std::string& l : lines) d.line(l);
  return d.value();
}

TEST(Digest, DuplicateRule) {
  DigestKey key(fixedkey);
  struct Row {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    bool same;
    std::string titlea = "Cake";
    std::string titleb = "Cake";
  };
  const std::string longer(3000, 'x');
  const Row rows[] = {
      {"blanks_collapsed", {"2 c  Sugar"}, {"2 c Sugar"}, true},
      {"ends_and_case", {"  2 c sugar  "}, {"2 C SUGAR"}, true},
      {"tab_is_a_blank", {"2\tc sugar"}, {"2 c sugar"}, true},
      {"blank_lines_dropped", {"a", "", "  \t ", "b"}, {"a", "b"}, true},
      {"a_blank_is_not_nothing", {"2 c sugar"}, {"2c sugar"}, false},
      {"one_letter_more", {"2 c sugar"}, {"2 c sugars"}, false},
      {"only_a_to_z_change_case", {"\xc4pple"}, {"\xe4pple"}, false},
      {"lines_are_not_joined", {"ab", "c"}, {"a", "bc"}, false},
      {"a_line_is_not_two", {"a b"}, {"a", "b"}, false},
      {"order_counts", {"a", "b"}, {"b", "a"}, false},
      {"long_line_same", {longer + "  y"}, {longer + " Y"}, true},
      {"long_line_differs", {longer + "y"}, {longer + "z"}, false},
      // The title is compared as well, apart from the text.
      {"title_differs", {"a"}, {"a"}, false, "Cake", "Pie"},
      {"title_of_same_length_differs", {"a"}, {"a"}, false, "Cake", "Pies"},
      {"title_collapsed", {"a"}, {"a"}, true, " Apple  CAKE", "apple cake"},
      {"title_is_not_text", {"b"}, {"a", "b"}, false, "a", ""},
      {"text_is_not_title", {"ab"}, {"b"}, false, "", "a"},
      {"empty", {}, {"  "}, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(recipe(key, r.titlea, r.a) == recipe(key, r.titleb, r.b), r.same) << r.name;
  }
}

// A line handed in pieces, cut anywhere, has the digest of the whole line.
TEST(Digest, PiecesMakeTheWholeLine) {
  DigestKey key(fixedkey);
  const std::string line = "  1 1/2 c  flour,\tSIFTED  " + std::string(700, 'q') + "  end ";
  DigestValue whole = recipe(key, "T", {"first", line, "last"});
  for (std::size_t cut : {1, 2, 3, 9, 27, 200, 600, 730}) {
    RecipeDigest d(key);
    d.title("T");
    d.line("first");
    for (std::size_t at = 0; at < line.size(); at += cut) d.part(line.substr(at, cut));
    d.endline();
    d.line("last");
    EXPECT_EQ(d.value(), whole) << cut;
  }
}

// The collapsing, however its blocks fall, against the rule byte by byte:
// texts of every length up to 80 with blanks, tabs, runs of them, capitals
// and bytes above 127 anywhere.
TEST(Digest, CollapsingAgreesWithTheRule) {
  std::uint64_t seed = 7;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed >> 33);
  };
  const char alphabet[] = {' ', ' ', '\t', 'a', 'Z', 'M', '1', ':', '\xc4', '\xe9', '@', '['};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    std::size_t n = next() % 81;
    for (std::size_t i = 0; i < n; ++i) text.push_back(alphabet[next() % sizeof alphabet]);
    // The text begins and ends with no blank.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    std::string want;
    for (char c : text) {
      bool blank = c == ' ' || c == '\t';
      if (blank && !want.empty() && want.back() == ' ') continue;
      want.push_back(blank ? ' ' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    }
    for (CollapseWay way : {CollapseWay::best, CollapseWay::portable}) {
      std::string got(text.size() + collapseroom, '\0');
      got.resize(collapseline(text, got.data(), way));
      ASSERT_EQ(got, want) << text << " " << static_cast<int>(way);
    }
  }
}

// Both ways of collapsing give every recipe the same digest: lines of every
// length to past the block, which go by the byte, with blanks, tabs and
// capitals anywhere.
TEST(Digest, BothWaysGiveOneDigest) {
  DigestKey key(fixedkey);
  std::uint64_t seed = 11;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed >> 33);
  };
  const char alphabet[] = {' ', '\t', 'a', 'b', 'Q', 'Z', '\xc4', '\r', '7'};
  for (int round = 0; round < 300; ++round) {
    RecipeDigest best(key, false, CollapseWay::best);
    RecipeDigest portable(key, false, CollapseWay::portable);
    std::string title;
    for (unsigned i = next() % 40; i > 0; --i) title.push_back(alphabet[next() % sizeof alphabet]);
    best.title(title);
    portable.title(title);
    for (unsigned lines = next() % 12; lines > 0; --lines) {
      std::string line;
      for (unsigned i = next() % 700; i > 0; --i)
        line.push_back(alphabet[next() % sizeof alphabet]);
      best.line(line);
      portable.line(line);
    }
    ASSERT_EQ(best.value(), portable.value()) << round;
  }
}

// The title counts whole, however long, and however its pieces fall: one
// held as it is (up to RecipeDigest::titleheld collapsed bytes) and one
// longer, put through a digest of its own, are compared by every byte.
TEST(Digest, TitleOfAnyLength) {
  DigestKey key(fixedkey);
  auto digest = [&key](const std::string& title, std::size_t piece) {
    RecipeDigest d(key);
    d.line("a");
    for (std::size_t at = 0; at < title.size(); at += piece) d.title(title.substr(at, piece));
    d.line("b");
    return d.value();
  };
  constexpr std::size_t held = RecipeDigest::titleheld;
  for (std::size_t n : {held - 1, held, held + 1, 2 * held, std::size_t{5000}}) {
    std::string title(n, 'q');
    DigestValue whole = digest(title, n);
    for (std::size_t piece : {1u, 7u, 1023u, 1024u, 1025u}) {
      EXPECT_EQ(digest(title, piece), whole) << n << " " << piece;
    }
    // Its blanks collapse across every piece and across the held bytes.
    std::string blanks = title;
    blanks.insert(held - 1, " \t ");
    std::string blank = title;
    blank.insert(held - 1, " ");
    EXPECT_EQ(digest(" " + blanks + "\t", 5), digest(blank, 999)) << n;
    // A byte more, or one other byte at any place, is another title.
    EXPECT_NE(digest(title + "q", 100), whole) << n;
    for (std::size_t at : {std::size_t{0}, held - 1, held, n - 1}) {
      if (at >= n) continue;
      std::string other = title;
      other[at] = 'r';
      EXPECT_NE(digest(other, 100), whole) << n << " " << at;
    }
    // The title is no part of the text, nor the text of the title.
    RecipeDigest d(key);
    d.line("a");
    d.line(title);
    d.line("b");
    EXPECT_NE(d.value(), whole) << n;
  }
  // A title held and one of its own digest are never the same.
  EXPECT_NE(digest(std::string(held, 'q'), 10), digest(std::string(held + 1, 'q'), 10));
}

// After a recipe with a title, short or long, the next starts with none.
TEST(Digest, TitleStartsAgain) {
  DigestKey key(fixedkey);
  for (std::size_t n : {std::size_t{3}, RecipeDigest::titleheld + 10}) {
    RecipeDigest d(key);
    d.title(std::string(n, 'x') + " ");
    d.line("a");
    (void)d.value();
    d.line("a");
    EXPECT_EQ(d.value(), recipe(key, "", {"a"})) << n;
    d.title("y");
    d.line("a");
    EXPECT_EQ(d.value(), recipe(key, "y", {"a"})) << n;
  }
}

// The digests of the next recipe start from nothing; another key gives
// other digests, and a key drawn at random is new each time.
TEST(Digest, KeyAndRestart) {
  DigestKey key(fixedkey);
  RecipeDigest d(key);
  d.title("x");
  d.line("left over");
  (void)d.value();
  d.line("a");
  EXPECT_EQ(d.value(), recipe(key, "", {"a"}));

  std::array<unsigned char, DigestKey::size> otherkey = fixedkey;
  otherkey[31] ^= 1;
  DigestKey other(otherkey);
  EXPECT_NE(recipe(key, "t", {"a"}), recipe(other, "t", {"a"}));
  DigestKey drawn1;
  DigestKey drawn2;
  EXPECT_NE(recipe(drawn1, "t", {"a"}), recipe(drawn2, "t", {"a"}));
}

// A keyed digest is the same however its bytes are cut, and it is keyed
// BLAKE2b with a 16-byte output: a known value of the library.
TEST(Digest, KeyedDigestOfPieces) {
  DigestKey key(fixedkey);
  KeyedDigest a(key);
  a.add("abcdefghij");
  DigestValue whole = a.value();
  KeyedDigest b(key);
  b.add("abc");
  b.add("");
  b.add("defghij");
  EXPECT_EQ(b.value(), whole);
  DigestValue want{};
  crypto_generichash(want.data(), want.size(), reinterpret_cast<const unsigned char*>("abcdefghij"),
                     10, key.data(), DigestKey::size);
  EXPECT_EQ(whole, want);
  KeyedDigest c(key);
  c.add("abcdefghiJ");
  EXPECT_NE(c.value(), whole);
}

DigestValue digestof(std::uint64_t i) {
  DigestKey key(fixedkey);
  KeyedDigest d(key);
  d.add(std::string_view(reinterpret_cast<const char*>(&i), sizeof i));
  return d.value();
}

// The table names the first recipe of each digest, through every growth.
TEST(DigestTable, FirstOfEachDigest) {
  DigestTable t;
  constexpr std::uint32_t distinct = 5000;
  for (std::uint32_t n = 1; n <= distinct; ++n) {
    ASSERT_EQ(t.remember(digestof(n), n), 0u) << n;
  }
  for (std::uint32_t n = 1; n <= distinct; ++n) {
    ASSERT_EQ(t.remember(digestof(n), distinct + n), n) << n;
  }
  EXPECT_EQ(t.size(), distinct);
  // Digests that share their first eight bytes, the bits that place them,
  // are still told apart by the rest.
  DigestValue a{};
  DigestValue b{};
  b[15] = 1;
  EXPECT_EQ(t.remember(a, 7001), 0u);
  EXPECT_EQ(t.remember(b, 7002), 0u);
  EXPECT_EQ(t.remember(b, 7003), 7002u);
  EXPECT_EQ(t.remember(a, 7004), 7001u);
}

// 20 bytes for each recipe and at most 16 more for its places (a quarter to
// a half of them taken), whatever the count, beside one block of entries.
TEST(DigestTable, BytesPerRecipe) {
  DigestTable t;
  for (std::uint32_t n = 1; n <= 300000; ++n) {
    t.remember(digestof(n), n);
    if (n % 25000 == 0 || (n & (n - 1)) == 0) {
      EXPECT_LE(t.bytes(), 36 * std::size_t{n} + 90000) << n;
    }
  }
}

}  // namespace
}  // namespace rc

// The searches that skip: on many random lines over a small alphabet, a
// needle finds the same first place as a search that looks at every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "recipe/text.h"

namespace rc {
namespace {

std::string uppercased(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), upper);
  return s;
}

TEST(Needle, FindsTheFirstPlace) {
  static constexpr Needle aba("ABA");
  static constexpr Needle meal("MEAL", true);
  static constexpr Needle dashes("-----------");
  std::mt19937 rng(2024);
  const std::string alphabet = "ABMEALmeal-";
  for (int round = 0; round < 20000; ++round) {
    std::string hay;
    for (std::size_t n = rng() % 40; n > 0; --n) hay += alphabet[rng() % alphabet.size()];
    if (rng() % 4 == 0) hay.insert(rng() % (hay.size() + 1), std::string(11 + rng() % 3, '-'));
    EXPECT_EQ(aba.find(hay), hay.find("ABA")) << hay;
    EXPECT_EQ(meal.find(hay), uppercased(hay).find("MEAL")) << hay;
    EXPECT_EQ(dashes.find(hay), hay.find(std::string(11, '-'))) << hay;
    EXPECT_EQ(meal.in(hay), meal.find(hay) != std::string_view::npos);
  }
}

}  // namespace
}  // namespace rc

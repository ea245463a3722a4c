// Replays the fuzzer's seeds (every golden input under every choice of the
// first byte, and the committed ones) and every input it ever found a fault
// with, so that the property is checked on them in every build, sanitized
// ones too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "property.h"

namespace rc::test {
namespace {

namespace fs = std::filesystem;

TEST(FuzzInputs, PropertyHolds) {
  int replayed = 0;
  for (const char* dir : {RC_FUZZ_DIR "/seeds", RC_FUZZ_DIR "/regressions"}) {
    for (const auto& e : fs::directory_iterator(dir)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string data{std::istreambuf_iterator<char>(in), {}};
      std::string why;
      EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), why))
          << e.path().filename() << ": " << why;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 15);
}

// Every golden input under the choices of the first byte from `from` up to
// `to`; returns how many were replayed.
int replaygolden(int from, int to) {
  int replayed = 0;
  for (const auto& e : fs::directory_iterator(RC_GOLDEN_DIR)) {
    fs::path in = e.path() / "in" / "in.txt";
    if (!fs::exists(in)) continue;
    std::ifstream file(in, std::ios::binary);
    std::string data = "?" + std::string{std::istreambuf_iterator<char>(file), {}};
    for (int pick = from; pick < to; ++pick) {
      data[0] = static_cast<char>(pick);
      std::string why;
      EXPECT_TRUE(holds(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), why))
          << e.path().filename() << " with " << pick << ": " << why;
      ++replayed;
    }
  }
  return replayed;
}

TEST(FuzzInputs, PropertyHoldsOnGoldenInputsUnderEveryChoice) {
  EXPECT_GT(replaygolden(0, 16), 60 * 16);
}

// The same choices with the bit that adds runs into a catalogue.
TEST(FuzzInputs, PropertyHoldsOnGoldenInputsWithACatalogue) {
  EXPECT_GT(replaygolden(16, 32), 60 * 16);
}

}  // namespace
}  // namespace rc::test

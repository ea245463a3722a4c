// The I/O threads change nothing a run leaves: for every golden case and
// every input the fuzzer keeps, the outputs, the messages, the counts and the
// status are the same with the input read ahead and the outputs written
// behind and without, each way alone too, with the usual buffer and with the
// smallest, which moves the reader and settles the writers often.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "inprocess.h"
#include "io/reader.h"

namespace rc::test {
namespace {

namespace fs = std::filesystem;

const std::size_t bufsizes[] = {0, LineReader::minbufsize};

// What differs between the two ways for one input and command line, or "".
std::string twoways(const std::string& input, const std::vector<std::string>& words) {
  for (std::size_t bufsize : bufsizes) {
    Outcome threads = runfilter(input, words, bufsize, true, Io{true, true});
    for (Io io : {Io{false, false}, Io{true, false}, Io{false, true}}) {
      if (std::string d = difference(threads, runfilter(input, words, bufsize, true, io));
          !d.empty()) {
        return d + " with buffer " + std::to_string(bufsize) + ", behind " +
               std::to_string(io.behind) + ", ahead " + std::to_string(io.ahead);
      }
    }
  }
  return "";
}

std::vector<fs::path> sorted(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Each golden case whose input is in.txt, with its own command line after
// the input's name.
TEST(Threads, GoldenCasesSameWithAndWithout) {
  int compared = 0;
  for (const fs::path& dir : sorted(RC_GOLDEN_DIR)) {
    if (!fs::exists(dir / "in" / "in.txt") || fs::exists(dir / "cwd")) continue;
    std::vector<std::string> words;
    std::istringstream cmd(slurp(dir / "cmd"));
    for (std::string w; std::getline(cmd, w);) words.push_back(w);
    if (words.empty() || words[0] != "in.txt") continue;
    words.erase(words.begin());
    std::string input = slurp(dir / "in" / "in.txt");
    for (const std::string& text : {input, crlf(input)}) {
      EXPECT_EQ(twoways(text, words), "") << dir.filename();
    }
    ++compared;
  }
  EXPECT_GT(compared, 60);
}

// Each seed and regression input of the fuzzer, under command lines that
// scan headers, write the recipe-only file and show titles, or give the
// credit text.
TEST(Threads, FuzzInputsSameWithAndWithout) {
  const std::vector<std::string> wordsets[] = {
      {"out"}, {"out", "-o", "-t"}, {"out", "-frec", "-lOwn text", "-rHere"}};
  int compared = 0;
  for (const char* sub : {"/seeds", "/regressions"}) {
    for (const fs::path& file : sorted(std::string(RC_FUZZ_DIR) + sub)) {
      std::string input = slurp(file);
      for (const auto& words : wordsets) {
        EXPECT_EQ(twoways(input, words), "") << file.filename() << " " << words.size();
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 15);
}

}  // namespace
}  // namespace rc::test

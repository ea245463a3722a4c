// Runs the whole filter in this process on a text held in memory, with the
// given command-line words after the input name, and hands back what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rc::test {

struct Outcome {
  std::string credited;  // the credited file
  std::string reconly;   // the recipe-only file, when one was wanted
  std::string messages;  // standard output
  std::string titles;    // standard error
  std::string credits;   // the first credit line, '\n' for its line ends
  bool noheader = false;
  bool recipe = false;
  std::int64_t recipes = 0;
  std::int64_t lines = 0;
  std::int64_t linecnt = 0;
};

// `bufsize` is the reader's buffer: small ones make lines, runs and lent
// output cross many buffer edges.
Outcome runfilter(std::string_view input, const std::vector<std::string>& words = {},
                  std::size_t bufsize = 0);

}  // namespace rc::test

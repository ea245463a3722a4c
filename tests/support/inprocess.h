// Runs the whole filter in this process on a text held in memory, with the
// given command-line words after the input name, and hands back what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rc::test {

struct Outcome {
  std::string credited;    // the credited file
  std::string recipetext;  // the recipe-only file, when one was wanted
  std::string messages;    // standard output
  std::string titles;      // standard error
  std::string index;       // the index, when one was wanted
  // The credit line at the end of the run, '\n' for its line ends: the first
  // one for the whole run when -l or -r turned the header scan off.
  std::string credits;
  int status = -1;  // what the run returned
  bool noheader = false;
  bool recipeonly = false;
  std::int64_t recipes = 0;
  std::int64_t leftout = 0;  // recipes left out of the recipe-only file
  std::int64_t linesread = 0;
  std::int64_t lineswritten = 0;
};

// How the run does its I/O: the outputs written behind on threads of their
// own or in the run's own thread, and the input read ahead on a thread of
// the reader's own or not. None of it may change a byte, a message or a
// count.
struct Io {
  bool behind = true;
  bool ahead = true;
};

// Which splice joins continued recipes: the program's own, or the one taken
// piece by piece that it is compared against.
enum class SpliceBy { program, pieces };

// `bufsize` is the reader's buffer: small ones make lines, runs
// and lent output cross many edges. Without `quick`, every line takes the
// routines' own path, not the one for runs of plain lines.
Outcome runfilter(std::string_view input, const std::vector<std::string>& words = {},
                  std::size_t bufsize = 0, bool quick = true, Io io = {},
                  SpliceBy by = SpliceBy::program);

// What two runs wrote, printed and counted differ in, or "" when nothing.
std::string difference(const Outcome& a, const Outcome& b);

}  // namespace rc::test

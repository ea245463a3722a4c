// The fuzz property: one run in memory, the same as a run that takes every
// line on the routines' own path; then the lossless check on the credited
// file, and on the recipe-only file that its lines stand in the credited file
// in the same order.
#include "property.h"

#include <optional>
#include <string_view>
#include <vector>

#include "inprocess.h"
#include "io/reader.h"
#include "lossless.h"

namespace rc::test {

namespace {

const std::vector<std::string> optionsets[] = {
    {},
    {"-o"},
    {"-t"},
    {"-o", "-t"},
    {"-lFrom the fuzzer", "-rToday"},
    {"-o", "-lLeft"},
    {"-rRight", "-t", "-o"},
    {"-l" + std::string(60, 'L'), "-r" + std::string(60, 'R')},
};

// Whether every line of the recipe-only file stands in the credited file, in
// the same order, but for the "-----" that closes each recipe there, which the
// credited file holds only when the line that ended the recipe was short, and
// the empty line a credit line begins with, which in the credited file may
// end a notice that the recipe-only file lacks.
bool inorder(std::string_view recipetext, std::string_view credited) {
  std::vector<std::string_view> all = pieces(credited);
  std::size_t at = 0;
  for (std::string_view line : pieces(recipetext)) {
    if (line == "-----\n" || line == "-----\r\n" || line == "\n" || line == "\r\n") {
      if (at < all.size() && all[at] == line) ++at;
      continue;
    }
    while (at < all.size() && all[at] != line) ++at;
    if (at == all.size()) return false;
    ++at;
  }
  return true;
}

}  // namespace

bool holds(const std::uint8_t* data, std::size_t size, std::string& why) {
  if (size == 0) return true;
  // The low three bits choose the options, the next the reader's buffer: the
  // smallest one, so that short inputs cross its edges too, or the usual.
  static_assert(std::size(optionsets) == 8);
  const auto& words = optionsets[data[0] & 7];
  std::size_t bufsize = (data[0] & 8) != 0 ? LineReader::minbufsize : 0;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  Outcome o = runfilter(input, words, bufsize);
  // Runs of plain lines taken in one step change nothing.
  if (std::string d = difference(o, runfilter(input, words, bufsize, false)); !d.empty()) {
    why = "runs of plain lines change the " + d;
    return false;
  }
  // Nor does reading and writing in the run's own thread.
  if (std::string d = difference(o, runfilter(input, words, bufsize, true, Io{false, false}));
      !d.empty()) {
    why = "reading ahead and writing behind change the " + d;
    return false;
  }
  auto credits = o.noheader ? std::optional<std::string>(o.credits) : std::nullopt;
  Verdict v = checklossless(input, o.credited, credits);
  if (!v.ok) {
    why = "credited file: " + v.why;
    return false;
  }
  if (o.lines < static_cast<std::int64_t>(v.pieces)) {
    why = "fewer lines counted than read";
    return false;
  }
  if (!o.recipeonly && !o.recipetext.empty()) {
    why = "a recipe-only file without -o";
    return false;
  }
  if (!inorder(o.recipetext, o.credited)) {
    why = "a line of the recipe-only file that the credited file does not hold there";
    return false;
  }
  return true;
}

}  // namespace rc::test

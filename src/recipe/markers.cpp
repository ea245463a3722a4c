// The recipe markers: the start-line test and the two end-line tests. They
// only look at the current line and never change it.
#include "recipe/text.h"
#include "run/recipecredit.h"

namespace rc {

namespace {

// Whether every character of the text is one of `allowed`. The line end is
// always allowed, so only the text before it is walked.
bool allof(std::string_view body, std::string_view allowed) {
  return body.find_first_not_of(allowed) == std::string_view::npos;
}

}  // namespace

int inrecipe(const Line& line) {
  std::string_view body = line.body();
  if (body.size() < 5) return 0;
  char first = body[0];
  if (first != '-' && first != 'M' && first != 'm') return 0;  // most lines stop here
  if (!startsupper(body, "-----") && !startsupper(body, "MMMMM")) return 0;
  std::size_t mstptr = findupper(body, "MASTER");
  std::size_t mealptr = findupper(body, "MEAL");
  if (mstptr == std::string_view::npos || mealptr == std::string_view::npos) return 0;
  // The difference is signed: a "MASTER" before the first "MEAL" passes too.
  auto diff = static_cast<long>(mstptr) - static_cast<long>(mealptr);
  return diff < 6 ? 1 : 0;
}

bool dashend(const Line& line) {
  std::string_view body = line.body();
  return body.substr(0, 3) == "---" && allof(body, "- ");
}

bool mend(const Line& line) {
  std::string_view body = line.body();
  if (body.empty()) return false;
  char first = body[0];
  if (first != 'M' && first != '-' && first != ' ') return false;
  return allof(body, "M- ") && contains(body, "MMMMM");
}

bool saysmore(const Line& line) {
  std::string_view body = line.body();
  return contains(body, "ontinued") && contains(body, "message");
}

}  // namespace rc

// The recipe markers: the start-line test and the two end-line tests. They
// only look at the current line and never change it.
#include "recipe/recipe.h"
#include "recipe/text.h"

namespace rc {

namespace {

constexpr Needle fivem("MMMMM");
constexpr Needle continued("ontinued");
constexpr Needle message("message");
constexpr Needle meal("MEAL", true);
constexpr Needle master("MASTER", true);
constexpr Needle trigger("===================");
constexpr Needle from("FROM", true);

// Whether every character before the line end is one of `a`, `b` and `c`.
bool allof(std::string_view body, char a, char b, char c) {
  for (char ch : body) {
    if (ch != a && ch != b && ch != c) return false;
  }
  return true;
}

// The part of the start-line test that few lines reach: the program's name.
[[gnu::noinline]] bool namesprogram(std::string_view body) {
  if (!beginsfive(body)) return false;
  // The first "MEAL" and the first "MASTER", in any case. The difference is
  // signed: a "MASTER" before the first "MEAL" passes too.
  std::size_t at = meal.find(body);
  if (at == std::string_view::npos) return false;  // most lines of dashes or M's stop here
  std::size_t by = master.find(body);
  if (by == std::string_view::npos) return false;
  return static_cast<long>(by) - static_cast<long>(at) < 6;
}

}  // namespace

bool startline(const Line& line) {
  std::string_view body = line.body();
  if (body.size() < 5) return false;
  char first = body[0];
  if (first != '-' && first != 'M' && first != 'm') return false;  // most lines stop here
  return namesprogram(body);
}

bool dashline(const Line& line) {
  std::string_view body = line.body();
  return body.substr(0, 3) == "---" && allof(body, '-', ' ', ' ');
}

bool mline(const Line& line) {
  std::string_view body = line.body();
  return body.size() >= 5 && allof(body, 'M', '-', ' ') && fivem.in(body);
}

bool saysmore(const Line& line) {
  std::string_view body = line.body();
  return continued.in(body) && message.in(body);
}

bool opensheader(const Line& line) {
  return line.beginsline() && (line.at(0) > 127 || trigger.in(line.body()));
}

bool startssplice(const Line& line) {
  // "Continued from last message" opens the second part; it ends nothing.
  return saysmore(line) && !from.in(line.body());
}

}  // namespace rc

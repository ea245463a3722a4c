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
constexpr Needle nineteenequals("===================");
constexpr Needle from("FROM", true);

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

bool dashendline(const Line& line) {
  std::string_view body = line.body();
  return body.substr(0, 3) == "---" && body.find_first_not_of("- ") == std::string_view::npos;
}

bool mendline(const Line& line) {
  std::string_view body = line.body();
  return body.size() >= 5 && body.find_first_not_of("M- ") == std::string_view::npos &&
         fivem.in(body);
}

bool saysmore(const Line& line) {
  std::string_view body = line.body();
  return continued.in(body) && message.in(body);
}

bool opensheader(const Line& line) {
  return line.beginsline() &&
         (highbyte(static_cast<char>(line.at(0))) || nineteenequals.in(line.body()));
}

bool startssplice(const Line& line) {
  // "Continued from last message" opens the second part; it ends nothing.
  return saysmore(line) && !from.in(line.body());
}

}  // namespace rc

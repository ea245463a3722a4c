// The recipe markers: the start-line test and the two end-line tests. They
// only look at the current line and never change it.
#include <bit>
#include <cstring>

#include "recipe/recipe.h"
#include "recipe/text.h"

namespace rc {

namespace {

constexpr Needle fivem("MMMMM");
constexpr Needle continued("ontinued");
constexpr Needle message("message");
constexpr Needle mealname("MEAL", true);
constexpr Needle mastername("MASTER", true);
constexpr Needle nineteenequals("===================");
constexpr Needle from("FROM", true);

// Where the first "MEAL" and the first "MASTER" of a piece begin, in any
// case, looked for sixteen places at a time: for each place a vector test of
// its byte and the five after it tells whether a name begins there. Past the
// piece's end the bytes are taken as zeros, which no name holds. `| 0x20` makes only the two cases
// of a letter that letter.
struct Names {
  long meal = -1;
  long master = -1;
};

Names findnames(std::string_view body) {
  constexpr std::size_t step = sizeof(Bytes16);
  constexpr std::size_t reach = step + 5;  // the bytes looked at from a block's first place
  Names at;
  for (std::size_t o = 0; o < body.size(); o += step) {
    // A block whose bytes reach past the piece is looked at in a copy, with
    // zeros after the piece's last byte.
    const char* p = body.data() + o;
    char tail[reach] = {};
    if (body.size() - o < reach) {
      std::memcpy(tail, p, body.size() - o);
      p = tail;
    }
    Bytes16 c[6];
    for (std::size_t k = 0; k < 2; ++k) {
      std::memcpy(&c[k], p + k, step);
      c[k] |= 0x20;
    }
    // Most blocks hold neither "me" nor "ma", and are passed on those alone.
    Bytes16 me = (c[0] == 'm') & (c[1] == 'e');
    Bytes16 ma = (c[0] == 'm') & (c[1] == 'a');
    if (fasttopbits(me | ma) == 0) continue;
    for (std::size_t k = 2; k < 6; ++k) {
      std::memcpy(&c[k], p + k, step);
      c[k] |= 0x20;
    }
    std::uint64_t meal = fasttopbits(me & (c[2] == 'a') & (c[3] == 'l'));
    std::uint64_t master =
        fasttopbits(ma & (c[2] == 's') & (c[3] == 't') & (c[4] == 'e') & (c[5] == 'r'));
    if (at.meal < 0 && meal != 0) at.meal = static_cast<long>(o) + std::countr_zero(meal);
    if (at.master < 0 && master != 0) at.master = static_cast<long>(o) + std::countr_zero(master);
    if (at.meal >= 0 && at.master >= 0) break;
  }
  return at;
}

// The part of the start-line test that few lines reach: the program's name.
// No shorter text holds both names after five dashes or M's: neither name
// can begin before the fifth place (the second letter of either would have
// to be a dash or an M), and they cannot overlap.
constexpr std::size_t shortestnamed = 4 + 4 + 6;

[[gnu::noinline]] bool namesprogram(std::string_view body) {
  if (body.size() < shortestnamed || !beginsfive(body)) return false;
  // The first "MEAL" and the first "MASTER", in any case. The difference is
  // signed: a "MASTER" before the first "MEAL" passes too. A text longer
  // than a piece (no line read is) is searched the skipping way.
  Names at;
  if (body.size() <= maxpiece) {
    at = findnames(body);
  } else {
    std::size_t meal = mealname.find(body);
    std::size_t master = mastername.find(body);
    if (meal != std::string_view::npos) at.meal = static_cast<long>(meal);
    if (master != std::string_view::npos) at.master = static_cast<long>(master);
  }
  if (at.meal < 0 || at.master < 0) return false;  // most lines of dashes or M's stop here
  return at.master - at.meal < 6;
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

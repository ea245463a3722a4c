// The continuation splice: drops everything from a line that says the recipe
// goes on in the next message up to the first line of the continued text.
// It drops only what it is sure of: when it cannot find the next message's
// header, it gives back every line it read, to be copied as if it had never
// looked. Of the lines it drops it writes nothing but the notice of a
// missing part.
#include "recipe/recipe.h"
#include "recipe/text.h"

namespace rc {

namespace {

constexpr Needle headtop("===========");
constexpr Needle headfoot("-----------");

// The pieces one part of the search may read before it gives up.
constexpr std::size_t lookfor = 20;

enum class Found { stop, start, none };

// Reads up to `lookfor` pieces until `stop` holds for one, keeping each in
// `taken`. At a start line it writes the notice to the credited file and,
// unless the splice is inside the header, to the recipe-only file.
template <typename Stop>
Found skipuntil(RunState& st, HeldLines& taken, bool inheader, Stop stop) {
  for (std::size_t n = 0; n < lookfor && readcountingend(st); ++n) {
    if (startline(st.current)) {
      st.creditout.puttext(missingpart, st.eol);
      if (st.parms.recipeonly && !inheader) st.recipeout.puttext(missingpart, st.eol);
      ++st.linecnt;
      return Found::start;
    }
    taken.pushback(st.current);
    if (stop(st.current)) return Found::stop;
  }
  return Found::none;
}

// Puts the line that said "continued" and every piece read after it back in
// front of the held lines, and reads the first of them again. They fit: the
// splice reads held lines before any new one, so when it has read a new one
// nothing else is held, and when it has not, it gives back no more than it
// took from the store, and the line that said "continued" came from there.
void giveback(RunState& st, const HeldLines& taken) {
  for (std::size_t i = taken.size(); i-- > 0;) st.held.pushfront(taken.at(i));
  readline(st);
}

}  // namespace

bool skiptonext(RunState& st) {
  HeldLines taken;
  taken.pushback(st.current);
  // The top of the next header, then its bottom. Inside the header the notice
  // goes to the credited file only.
  Found top = skipuntil(st, taken, false,
                        [](const Line& l) { return headtop.in(l.body()) || oddfirst(l); });
  if (top == Found::start) return false;
  Found foot = top == Found::none ? Found::none : skipuntil(st, taken, true, [](const Line& l) {
    return headfoot.in(l.body()) || oddfirst(l);
  });
  if (foot == Found::start) return false;
  if (foot == Found::none) {
    giveback(st, taken);
    return true;
  }
  // The first line after the header, unless it only names the previous
  // message. At the end of the input the line read last stays current.
  if (readcountingend(st) && saysmore(st.current)) readcountingend(st);
  return true;
}

}  // namespace rc

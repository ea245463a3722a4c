// The continuation splice: drops everything from a line that says the recipe
// goes on in the next message up to the first line of the continued text.
// Nothing read here is written; only the notice of a missing part is.
#include "recipe/text.h"
#include "run/recipecredit.h"

namespace rc {

namespace {

constexpr Needle headtop("===========");
constexpr Needle headfoot("-----------");

// Reads one line for the splice; a read that finds the end of the input is
// counted too.
bool splicedread(RunState& st) {
  ++st.lines;
  return readline(st);
}

// Skips lines until `stop` holds for one. Returns 1 at that line, 0 at the end
// of the input, and -1 at a start line, after the notice has been written to
// the credited file and, when `toboth`, to the recipe-only file.
template <typename Stop>
int skipuntil(RunState& st, bool toboth, Stop stop) {
  while (splicedread(st)) {
    if (inrecipe(st.gotit) != 0) {
      st.mmfptr.puttext(missingpart, st.eol);
      if (toboth) st.mmfptr2.puttext(missingpart, st.eol);
      ++st.linecnt;
      return -1;
    }
    if (stop(st.gotit)) return 1;
  }
  return 0;
}

}  // namespace

bool skiptonext(RunState& st, int reconly) {
  // The top of the next header, then its bottom. Inside the header the notice
  // goes to the credited file only.
  int top = skipuntil(st, reconly != 0,
                      [](const Line& l) { return headtop.in(l.body()) || oddfirst(l); });
  if (top <= 0) return top < 0;
  int foot =
      skipuntil(st, false, [](const Line& l) { return headfoot.in(l.body()) || oddfirst(l); });
  if (foot <= 0) return foot < 0;
  // The first line after the header, unless it only names the previous
  // message. At the end of the input the line read last stays current.
  if (splicedread(st) && saysmore(st.gotit)) splicedread(st);
  return true;
}

}  // namespace rc

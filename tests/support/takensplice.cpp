// The splice taken piece by piece, kept apart from the program as the plain
// reading it is compared against: it reads, tests, counts and gives back the
// pieces one at a time, and finds the next message's sender by itself.
#include "takensplice.h"

#include "recipe/text.h"

namespace rc::test {

namespace {

constexpr Needle headtop("===========");
constexpr Needle headfoot("-----------");

// The pieces one part of the search may read before it gives up.
constexpr std::size_t lookfor = 20;

// How a search for a header's top or bottom ended: at the mark it looked
// for, at a start line, or at neither.
enum class Found { mark, start, none };

// What the splice has read, in order: the line that said "continued" first.
struct Taken {
  HeldLines pieces;
  std::size_t topline = 0;   // the first piece of the line that ended the top's search
  std::size_t footfrom = 0;  // the first piece the bottom's search read
};

// Writes the notice of a missing part to the credited file, and to the
// recipe-only file unless the splice found the start line inside a header.
void notemissing(RunState& st, bool torecipes) {
  st.creditout.puttext(missingpart, st.eol);
  if (st.opt.recipeonly && torecipes) st.recipeout.puttext(missingpart, st.eol);
  ++st.lineswritten;
}

// Reads the pieces left of the current line without a test, counting each
// toward the `n` pieces of this part of the search. Returns false when the
// part's pieces run out inside the line; the last piece of the input ends
// its line.
bool finishline(RunState& st, Taken& taken, std::size_t& n) {
  while (st.current.eol == Eol::none) {
    bool more = !st.held.empty() || inputleft(st);
    if (n == lookfor) return !more;
    if (!more) return true;
    if (!readcountingend(st)) return true;
    ++n;
    taken.pieces.pushback(st.current);
  }
  return true;
}

// Reads up to `lookfor` pieces until `stop` holds for one, keeping each in
// `taken`, and then reads the rest of that line. At a start line it writes
// the notice to the credited file and, unless the splice is inside the
// header, to the recipe-only file. `stop` is tested on every piece, but a
// first byte of 0 or above 127 only where a piece begins a line.
template <typename Stop>
Found searchfor(RunState& st, Taken& taken, std::size_t n, bool inheader, Stop stop) {
  while (n < lookfor) {
    if (!readcountingend(st)) return Found::none;
    ++n;
    if (startline(st.current)) {
      notemissing(st, !inheader);
      return Found::start;
    }
    taken.pieces.pushback(st.current);
    const Line& l = st.current;
    if (stop(l.body()) || (l.beginsline() && beginsoddbyte(l))) {
      if (!inheader) {
        taken.topline = taken.pieces.size() - 1;
        while (taken.pieces.at(taken.topline).midline) --taken.topline;
      }
      return finishline(st, taken, n) ? Found::mark : Found::none;
    }
  }
  return Found::none;
}

// Puts the pieces of `taken` from `from` on back in front of the held lines.
// They fit: the splice reads held lines before any new one, so when it has
// read a new one nothing else is held, and when it has not, it gives back no
// more than it took from the store.
void giveback(RunState& st, const Taken& taken, std::size_t from) {
  for (std::size_t i = taken.pieces.size(); i-- > from;) st.held.pushfront(taken.pieces.at(i));
}

// Whether the next message's header names a sender other than the one in
// force: the first piece the bottom's search read that holds "From:" tells,
// and its place goes to `fromat`.
bool othersender(const RunState& st, const Taken& taken, std::size_t& fromat) {
  if (st.sender.empty()) return false;
  for (std::size_t i = taken.footfrom; i < taken.pieces.size(); ++i) {
    std::string_view field = senderfield(taken.pieces.at(i));
    if (field.empty()) continue;
    fromat = i;
    return !samesender(st.sender, field);
  }
  return false;
}

// The next message begins at the last piece up to its "From:" line that may
// open a header, or else at the line that ended the search for the top.
std::size_t nextmessage(const Taken& taken, std::size_t fromat) {
  for (std::size_t i = fromat; i > 0; --i) {
    if (opensheader(taken.pieces.at(i))) return i;
  }
  return taken.topline;
}

}  // namespace

Splice takensplice(RunState& st) {
  Taken taken;
  taken.pieces.pushback(st.current);
  std::size_t n = 0;
  // The line that said "continued" is taken whole, then the top of the next
  // header, then its bottom. Inside the header the notice goes to the
  // credited file only.
  Found top = finishline(st, taken, n)
                  ? searchfor(st, taken, n, false, [](std::string_view b) { return headtop.in(b); })
                  : Found::none;
  if (top == Found::start) return Splice::cut;
  taken.footfrom = taken.pieces.size();
  Found foot = top == Found::none ? Found::none
                                  : searchfor(st, taken, 0, true,
                                              [](std::string_view b) { return headfoot.in(b); });
  if (foot == Found::start) return Splice::cut;
  if (foot == Found::none) {
    giveback(st, taken, 0);
    readline(st);
    return Splice::given;
  }
  if (std::size_t fromat = 0; othersender(st, taken, fromat)) {
    // The recipe ends here, cut short; the next message is read again from
    // its header on, and nothing is current until then.
    notemissing(st, true);
    giveback(st, taken, nextmessage(taken, fromat));
    return Splice::missing;
  }
  // The first line after the header, unless it only names the previous
  // message. At the end of the input the line read last stays current.
  if (readcountingend(st) && saysmore(st.current)) readcountingend(st);
  return Splice::joined;
}

}  // namespace rc::test

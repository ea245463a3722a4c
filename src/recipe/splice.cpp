// The continuation splice: drops everything from a line that says the recipe
// goes on in the next message up to the first line of the continued text.
// It drops only what it is sure of: when it cannot find the next message's
// header, it gives back every line it read, to be copied as if it had never
// looked; when that header names another sender, the continuation is not
// there, and it gives back the next message from its header on. Of the lines
// it drops it writes nothing but the notice of a missing part.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "recipe/recipe.h"
#include "recipe/text.h"

namespace rc {

namespace {

constexpr Needle headtop("===========");
constexpr Needle headfoot("-----------");

// The pieces one part of the search may read before it gives up.
constexpr std::size_t lookfor = 20;

// How a search for a header's top or bottom ended: at the mark it looked
// for, at a start line, or at neither.
enum class Found { mark, start, none };

// Writes the notice of a missing part to the credited file, and to the
// recipe-only file unless the splice found the start line inside a header.
void notemissing(RunState& st, bool torecipes) {
  st.creditout.puttext(missingpart, st.eol);
  if (recipebytes(st) && torecipes) recipetext(st, missingpart);
  ++st.lineswritten;
}

// Whether the next message's header names a sender other than the one of the
// message the recipe is in: its first piece with "From:" among pieces
// `from` to `to` (those the bottom's search read), whose place goes to
// `fromat`. Without both senders there is nothing to tell.
template <typename Pieces>
bool othersender(const RunState& st, const Pieces& piece, std::size_t from, std::size_t to,
                 std::size_t& fromat) {
  if (st.sender.empty()) return false;
  for (std::size_t i = from; i < to; ++i) {
    std::string_view field = senderfield(piece(i));
    if (field.empty()) continue;
    fromat = i;
    return !samesender(st.sender, field);
  }
  return false;
}

// The next message begins at the last piece up to its "From:" line that may
// open a header, or else at `topline`, the line that ended the search for
// the top.
template <typename Pieces>
std::size_t nextmessage(const Pieces& piece, std::size_t fromat, std::size_t topline) {
  for (std::size_t i = fromat; i > 0; --i) {
    if (opensheader(piece(i))) return i;
  }
  return topline;
}

// The splice reads the held store in place: a piece of the input read on
// the way is held at once, and what the splice gives back is simply not let
// go of. Every piece is tested once, as it is held, and its results are kept
// with it as bits, so that a splice begun again on a piece it gave back (as
// every line of a recipe saying "continued" on each line would have it)
// finds its next candidate by a bit scan. Each phase reads at most
// `lookfor` pieces; a line is taken whole, its further pieces counted
// toward them, and the last piece of the input ends its line.
enum Tag : HeldLines::Tags { isstart = 0, istop = 1, isfoot = 2, hasend = 3 };

HeldLines::Tags tagsof(const Line& l) {
  bool odd = l.beginsline() && beginsoddbyte(l);
  unsigned t = 0;
  if (startline(l)) t |= 1u << isstart;
  if (odd || headtop.in(l.body())) t |= 1u << istop;
  if (odd || headfoot.in(l.body())) t |= 1u << isfoot;
  if (l.eol != Eol::none) t |= 1u << hasend;
  return static_cast<HeldLines::Tags>(t);
}

class Walk {
 public:
  explicit Walk(RunState& st) : st_(st) {
    // The line that said "continued" goes first: it was just taken from the
    // front of the store, if it came from there, and goes back to its slot.
    if (!st_.held.unpop(st_.current)) st_.held.pushfront(st_.current, tagsof(st_.current));
  }

  // Reads the rest of the line of the piece read last, counting each piece
  // toward the `n` of this phase. Returns false when the phase's pieces run
  // out inside the line.
  bool finishline(std::size_t& n) {
    while (!tagged(at_, hasend)) {
      if (n == lookfor) return !more();
      if (!more()) return true;
      if (!fetch()) return true;
      ++n;
    }
    return true;
  }

  // Reads up to `lookfor` pieces until one has the tag `stop`, and then the
  // rest of its line. At a start line it writes the notice to the credited
  // file and, unless the search is inside the header, to the recipe-only
  // file.
  Found searchfor(std::size_t n, bool inheader, Tag stop) {
    std::uint64_t wanted = st_.held.having(isstart, stop);
    while (n < lookfor) {
      // The pieces held already, as far as this search may read: the first
      // of them with a wanted tag, if any, is the next one to matter.
      std::size_t held = st_.held.size() - 1 - at_;
      std::size_t k = std::min(held, lookfor - n);
      std::uint64_t ahead = k == 0 ? 0 : (wanted >> (at_ + 1)) & (~std::uint64_t{0} >> (64 - k));
      std::size_t step = ahead != 0 ? static_cast<std::size_t>(std::countr_zero(ahead)) + 1 : k;
      at_ += step;
      n += step;
      if (ahead == 0) {
        if (n == lookfor) break;
        if (!fetch()) return Found::none;
        ++n;
        wanted = st_.held.having(isstart, stop);
        if (!tagged(at_, isstart) && !tagged(at_, stop)) continue;
      }
      if (tagged(at_, isstart)) {
        seteol();
        st_.held.drop(at_);
        readline(st_);
        notemissing(st_, !inheader);
        return Found::start;
      }
      if (!inheader) {
        topline_ = at_;
        while (st_.held.at(topline_).midline) --topline_;
      }
      return finishline(n) ? Found::mark : Found::none;
    }
    return Found::none;
  }

  std::size_t at() const { return at_; }
  std::size_t topline() const { return topline_; }
  Line piece(std::size_t i) const { return st_.held.at(i); }

  // The line end read last is that of the last piece read that has one.
  void seteol() {
    std::uint64_t ends = st_.held.having(hasend) & (~std::uint64_t{0} >> (63 - at_));
    if (ends != 0) st_.eol = st_.held.at(63 - static_cast<std::size_t>(std::countl_zero(ends))).eol;
  }

 private:
  bool tagged(std::size_t i, Tag t) const { return st_.held.has(i, t); }

  // Whether another piece could be read after the one read last.
  bool more() { return at_ + 1 < st_.held.size() || inputleft(st_); }

  // Reads the next piece: a held one, or a new one of the input, held at
  // once. At the end of the input the read is counted, once in a run.
  bool fetch() {
    if (at_ + 1 == st_.held.size()) {
      if (!readfrominput(st_)) {
        countend(st_);
        return false;
      }
      st_.held.pushback(st_.current, tagsof(st_.current));
    }
    ++at_;
    return true;
  }

  RunState& st_;
  std::size_t at_ = 0;  // the piece read last; the first is the one that said "continued"
  std::size_t topline_ = 0;
};

Splice heldsplice(RunState& st) {
  Walk w(st);
  std::size_t n = 0;
  Found top = w.finishline(n) ? w.searchfor(n, false, istop) : Found::none;
  if (top == Found::start) return Splice::cut;
  std::size_t footfrom = w.at() + 1;
  Found foot = top == Found::none ? Found::none : w.searchfor(0, true, isfoot);
  if (foot == Found::start) return Splice::cut;
  w.seteol();
  if (foot == Found::none) {
    readline(st);
    return Splice::given;
  }
  auto piece = [&w](std::size_t i) { return w.piece(i); };
  if (std::size_t fromat = 0; othersender(st, piece, footfrom, w.at() + 1, fromat)) {
    notemissing(st, true);
    st.held.drop(nextmessage(piece, fromat, w.topline()));
    return Splice::missing;
  }
  st.held.drop(w.at() + 1);
  if (readcountingend(st) && saysmore(st.current)) readcountingend(st);
  return Splice::joined;
}

}  // namespace

Splice splice(RunState& st) {
  return st.splicewith != nullptr ? st.splicewith(st) : heldsplice(st);
}

}  // namespace rc

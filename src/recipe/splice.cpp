// The continuation splice: drops everything from a line that says the recipe
// goes on in the next message up to the first line of the continued text.
// It drops only what it is sure of: when it cannot find the next message's
// header, it gives back every line it read, to be copied as if it had never
// looked; when that header names another sender, the continuation is not
// there, and it gives back the next message from its header on. Of the lines
// it drops it writes nothing but the notice of a missing part.
#include <algorithm>
#include <bit>
#include <cassert>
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

// The splice reads its pieces where they are: the line that said
// "continued", then the pieces held, then those the reader has buffered
// after them, in place, as long as the reader is steady for them. Each
// piece is tested once, the first time any splice looks at it, and its
// results are kept with it as bits (`HeldLines` for the held pieces,
// `AheadPieces` for those of the reader's buffer), so that a splice begun
// again on the next line (as every line of a recipe saying "continued" on
// each line would have it) finds its next candidate by a bit scan, and one
// that gives up has read nothing. Where the reader's buffer runs short, the
// pieces taken in place are read and held after all, the line that said
// "continued" in front of them, and the walk goes on a piece at a time,
// each new piece held at once. Each phase reads at most `lookfor` pieces;
// a line is taken whole, its further pieces counted toward them, and the
// last piece of the input ends its line.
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

// The pieces a splice reads, numbered from the line that said "continued"
// (0): in place, that line is the current line, the held pieces follow it
// and the reader's buffer them; held, that line is the first held piece
// and every piece read is held.
class Walk {
 public:
  explicit Walk(RunState& st) : st_(st) {
    inplace_ = st.quick && !st.inputended && !st.creditout.failed();
    if (inplace_) {
      st.ahead.align(st.inat, st.openline);
    } else {
      holdcurrent();
    }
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
  // rest of its line; a start line ends the search, the walk at it.
  Found searchfor(std::size_t n, bool inheader, Tag stop) {
    std::uint64_t wanted = having(isstart, stop);
    while (n < lookfor) {
      // The pieces known already, as far as this search may read: the
      // first of them with a wanted tag, if any, is the next one to matter.
      std::size_t known = size() - 1 - at_;
      std::size_t k = std::min(known, lookfor - n);
      std::uint64_t ahead = k == 0 ? 0 : (wanted >> (at_ + 1)) & (~std::uint64_t{0} >> (64 - k));
      std::size_t step = ahead != 0 ? static_cast<std::size_t>(std::countr_zero(ahead)) + 1 : k;
      at_ += step;
      n += step;
      if (ahead == 0) {
        if (n == lookfor) break;
        if (!fetch()) return Found::none;
        ++n;
        wanted = having(isstart, stop);
        if (!tagged(at_, isstart) && !tagged(at_, stop)) continue;
      }
      if (tagged(at_, isstart)) return Found::start;
      if (!inheader) {
        topline_ = at_;
        while (piece(topline_).midline) --topline_;
      }
      return finishline(n) ? Found::mark : Found::none;
    }
    return Found::none;
  }

  std::size_t at() const { return at_; }
  std::size_t topline() const { return topline_; }

  Line piece(std::size_t i) const {
    if (i < lead_) return st_.current;
    i -= lead_;
    if (i < st_.held.size()) return st_.held.at(i);
    i -= st_.held.size();
    const AheadPieces& a = st_.ahead;
    const char* p = st_.input.rest().data() + (a.start(i) - st_.inat);
    return Line{p, a.length(i), a.eol(i), i == 0 ? st_.openline : !a.has(i - 1, hasend)};
  }

  // The line end read last is that of the last piece read that has one.
  void seteol() {
    std::uint64_t ends = having(hasend) & (~std::uint64_t{0} >> (63 - at_));
    if (ends != 0) st_.eol = piece(63 - static_cast<std::size_t>(std::countl_zero(ends))).eol;
  }

  // Gives back what the walk read: the line that said "continued" is
  // current again, and the rest is read after it.
  void giveback() {
    if (inplace_ && st_.current.eol != Eol::none) {
      st_.eol = st_.current.eol;
      return;
    }
    seteol();
    if (!inplace_) readline(st_);
  }

  // Drops the pieces before piece `i` as read; the next read gives piece i.
  void dropto(std::size_t i) {
    if (!inplace_) {
      st_.held.drop(i);
      return;
    }
    if (i == 0) return;
    std::size_t held = std::min(i - 1, st_.held.size());
    st_.held.drop(held);
    std::size_t c = i - 1 - held;  // pieces of the reader's buffer
    if (c == 0) return;
    const AheadPieces& a = st_.ahead;
    std::uint64_t upto = c < a.size() ? a.start(c) : a.end();
    std::uint64_t ends = a.having(hasend) & (~std::uint64_t{0} >> (64 - c));
    passpieces(st_, static_cast<std::size_t>(upto - st_.inat), c,
               static_cast<std::size_t>(std::popcount(ends)), !a.has(c - 1, hasend));
  }

  // Holds every piece the walk read from piece `from` on, the first of
  // them in front, and nothing is current; the reader goes on after them.
  void keepfrom(std::size_t from) {
    dropto(from);
    if (!inplace_) return;
    if (from == 0) holdcurrent();
    while (st_.held.size() < at_ + 1 - from) take();
  }

 private:
  // The pieces known: read, held or noted.
  std::size_t size() const {
    return lead_ + st_.held.size() + (inplace_ ? st_.ahead.size() : 0);
  }

  std::uint64_t having(unsigned tag, unsigned other) const {
    std::uint64_t m = st_.held.having(tag, other) << lead_;
    if (inplace_) m |= st_.ahead.having(tag, other) << (lead_ + st_.held.size());
    return m;
  }
  std::uint64_t having(unsigned tag) const { return having(tag, tag); }

  bool tagged(std::size_t i, Tag t) const {
    if (i < lead_) {
      return t == hasend ? st_.current.eol != Eol::none : ((tagsof(st_.current) >> t) & 1u) != 0;
    }
    i -= lead_;
    if (i < st_.held.size()) return st_.held.has(i, t);
    return st_.ahead.has(i - st_.held.size(), t);
  }

  // Whether another piece could be read after the one read last.
  bool more() {
    if (at_ + 1 < size() || (inplace_ && note())) return true;
    handover();
    return inputleft(st_);
  }

  // Reads the next piece: a known one, or a new one of the input, noted in
  // place or, where the buffer runs short, read and held at once. At the
  // end of the input the read is counted, once in a run.
  bool fetch() {
    if (at_ + 1 < size() || (inplace_ && note())) {
      ++at_;
      return true;
    }
    handover();
    if (!readfrominput(st_)) {
      countend(st_);
      return false;
    }
    st_.held.pushback(st_.current, tagsof(st_.current));
    ++at_;
    return true;
  }

  // Notes the piece after the last one noted in the reader's buffer, when
  // it lies whole there and the reader is steady for it.
  bool note() {
    AheadPieces& a = st_.ahead;
    if (a.size() == AheadPieces::ring) return false;
    auto from = static_cast<std::size_t>(a.end() - st_.inat);
    if (!st_.input.steady(from)) return false;
    Line l = st_.input.piece(from);
    l.midline = a.openafter();
    a.note(l, tagsof(l));
    return true;
  }

  // Puts the line that said "continued" in front of the held pieces.
  void holdcurrent() {
    if (!st_.held.unpop(st_.current)) st_.held.pushfront(st_.current, tagsof(st_.current));
    lead_ = 0;
  }

  // Reads and holds the next piece of the reader's buffer.
  void take() {
    bool read = readfrominput(st_);
    assert(read);
    (void)read;
    st_.held.pushback(st_.current, tagsof(st_.current));
  }

  // From in place to held: the pieces read in place are read and held
  // after the line that said "continued".
  void handover() {
    if (!inplace_) return;
    std::size_t read = at_ + 1 - lead_ - st_.held.size();
    holdcurrent();
    inplace_ = false;
    for (; read > 0; --read) take();
  }

  RunState& st_;
  bool inplace_ = false;
  std::size_t lead_ = 1;  // 1 while the line that said "continued" is the current line
  std::size_t at_ = 0;    // the piece read last; the first is the one that said "continued"
  std::size_t topline_ = 0;
};

Splice heldsplice(RunState& st) {
  Walk w(st);
  std::size_t n = 0;
  Found top = w.finishline(n) ? w.searchfor(n, false, istop) : Found::none;
  std::size_t footfrom = w.at() + 1;
  Found foot = Found::none;
  bool inheader = top == Found::mark;
  if (inheader) foot = w.searchfor(0, true, isfoot);
  if (top == Found::start || foot == Found::start) {
    w.seteol();
    w.dropto(w.at());
    readline(st);
    notemissing(st, !inheader);
    return Splice::cut;
  }
  if (foot == Found::none) {
    w.giveback();
    return Splice::given;
  }
  w.seteol();
  auto piece = [&w](std::size_t i) { return w.piece(i); };
  if (std::size_t fromat = 0; othersender(st, piece, footfrom, w.at() + 1, fromat)) {
    w.keepfrom(nextmessage(piece, fromat, w.topline()));
    notemissing(st, true);
    return Splice::missing;
  }
  w.dropto(w.at() + 1);
  if (readcountingend(st) && saysmore(st.current)) readcountingend(st);
  return Splice::joined;
}

}  // namespace

Splice splice(RunState& st) {
  return st.splicewith != nullptr ? st.splicewith(st) : heldsplice(st);
}

}  // namespace rc

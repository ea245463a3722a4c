// The continuation splice: drops everything from a line that says the recipe
// goes on in the next message up to the first line of the continued text.
// It drops only what it is sure of: when it cannot find the next message's
// header, it gives back every line it read, to be copied as if it had never
// looked; when that header names another sender, the continuation is not
// there, and it gives back the next message from its header on. Of the lines
// it drops it writes nothing but the notice of a missing part.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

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

// Cuts the piece at `p`, where the reader is steady (more than a piece is
// buffered), and gives its bits, as tagsof() would: its line end is looked
// for sixteen bytes at a time, and with it any '=' or '-' before it. A piece
// that holds neither, and whose first byte can begin no start line and is
// neither 0 nor above 127, carries no bit but its line end; any other, and
// one whose line end is not in its first 176 bytes, is cut by the reader's
// rule and tested whole.
Line cutahead(const char* p, bool midline, HeldLines::Tags& tags) {
  constexpr std::size_t step = sizeof(Bytes16);
  auto first = static_cast<unsigned char>(p[0]);
  if (first != '-' && first != 'M' && first != 'm' && first != 0 && first < 128) {
    for (std::size_t o = 0; o + step <= maxpiece + 1; o += step) {
      Bytes16 c;
      std::memcpy(&c, p + o, step);
      std::uint64_t lf = fasttopbits(c == '\n');
      std::uint64_t marks = fasttopbits((c == '=') | (c == '-'));
      // The first line end, well within a piece, ends the piece.
      if (lf != 0 && (marks & (lf - 1)) == 0) {
        Line l = endedline(p, o + static_cast<std::size_t>(std::countr_zero(lf)));
        l.midline = midline;
        tags = HeldLines::Tags{1u << hasend};
        return l;
      }
      if (lf != 0 || marks != 0) break;
    }
  }
  Line l = cutpiece(p, maxpiece + 1);
  l.midline = midline;
  tags = tagsof(l);
  return l;
}

// The pieces a splice reads, numbered from the line that said "continued"
// (0): in place, that line is the current line, the held pieces follow it
// and the reader's buffer them; held, that line is the first held piece
// and every piece read is held. The walk keeps the bits of every piece it
// knows as masks in that numbering, bit i for piece i (of the first piece,
// in place, only whether it ends its line).
class Walk {
 public:
  explicit Walk(RunState& st) : st_(st) {
    inplace_ = st.quick && !st.inputended && !st.creditout.failed();
    if (!inplace_) {
      holdcurrent();
      return;
    }
    st.ahead.align(st.inat, st.openline);
    held_ = st.held.size();
    std::size_t h = 1 + held_;
    for (unsigned t = 0; t < HeldLines::tagbits; ++t) marks_[t] = st.ahead.having(t) << h;
    if (h > 1) {
      for (unsigned t = 0; t < HeldLines::tagbits; ++t) marks_[t] |= st.held.having(t) << 1;
    }
    marks_[hasend] |= st.current.eol != Eol::none ? 1u : 0u;
    known_ = h + st.ahead.size();
  }

  // Reads the rest of the line of the piece read last, counting each piece
  // toward the `n` of this phase. Returns false when the phase's pieces run
  // out inside the line.
  [[gnu::always_inline]] bool finishline(std::size_t& n) {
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
    while (n < lookfor) {
      // The pieces known already, as far as this search may read: the
      // first of them with a wanted tag, if any, is the next one to matter.
      std::size_t k = std::min(known_ - 1 - at_, lookfor - n);
      std::uint64_t wanted = marks_[isstart] | marks_[stop];
      std::uint64_t ahead = k == 0 ? 0 : (wanted >> (at_ + 1)) & (~std::uint64_t{0} >> (64 - k));
      std::size_t step = ahead != 0 ? static_cast<std::size_t>(std::countr_zero(ahead)) + 1 : k;
      at_ += step;
      n += step;
      if (ahead == 0) {
        if (n == lookfor) break;
        if (!fetch()) return Found::none;
        ++n;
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
    std::uint64_t ends = marks_[hasend] & (~std::uint64_t{0} >> (63 - at_));
    if (ends != 0) st_.eol = piece(63 - static_cast<std::size_t>(std::countl_zero(ends))).eol;
  }

  // Gives back what the walk read: the line that said "continued" is
  // current again, and the rest is read after it, one line at a time.
  void giveback() {
    if (inplace_) {
      std::size_t h = lead_ + st_.held.size();
      if (at_ >= h) {
        AheadPieces& a = st_.ahead;
        std::size_t j = at_ - h;
        a.giveback(a.start(j) + a.length(j) + eolbytes(a.eol(j)).size());
      }
      if (st_.current.eol != Eol::none) {
        st_.eol = st_.current.eol;
        return;
      }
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
    for (std::size_t i = std::max(from, 1 + held_); i <= at_; ++i) take(i - 1 - held_);
  }

 private:
  bool tagged(std::size_t i, Tag t) const { return ((marks_[t] >> i) & 1u) != 0; }

  // Whether another piece could be read after the one read last.
  bool more() {
    if (at_ + 1 < known_ || (inplace_ && note())) return true;
    handover();
    return inputleft(st_);
  }

  // Reads the next piece: a known one, or a new one of the input, noted in
  // place or, where the buffer runs short, read and held at once. At the
  // end of the input the read is counted, once in a run.
  bool fetch() {
    if (at_ + 1 < known_ || (inplace_ && note())) {
      ++at_;
      return true;
    }
    handover();
    if (!readfrominput(st_)) {
      countend(st_);
      return false;
    }
    HeldLines::Tags tags = tagsof(st_.current);
    st_.held.pushback(st_.current, tags);
    known(tags);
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
    HeldLines::Tags tags = 0;
    Line l = cutahead(st_.input.rest().data() + from, a.openafter(), tags);
    a.note(l, tags);
    known(tags);
    return true;
  }

  // The bits of the next piece known.
  void known(HeldLines::Tags tags) {
    for (unsigned t = 0; t < HeldLines::tagbits; ++t) {
      marks_[t] |= std::uint64_t{(tags >> t) & 1u} << known_;
    }
    ++known_;
  }

  // Puts the line that said "continued" in front of the held pieces; the
  // pieces known are those held.
  void holdcurrent() {
    if (!st_.held.unpop(st_.current)) st_.held.pushfront(st_.current, tagsof(st_.current));
    lead_ = 0;
    for (unsigned t = 0; t < HeldLines::tagbits; ++t) marks_[t] = st_.held.having(t);
    known_ = st_.held.size();
  }

  // Reads and holds the next piece of the reader's buffer, the i-th noted
  // in place, with the bits it was noted with; returns them.
  HeldLines::Tags take(std::size_t i) {
    bool read = readfrominput(st_);
    assert(read);
    (void)read;
    HeldLines::Tags tags = st_.ahead.tags(i);
    st_.held.pushback(st_.current, tags);
    return tags;
  }

  // From in place to held: the pieces read in place are read and held
  // after the line that said "continued".
  void handover() {
    if (!inplace_) return;
    std::size_t read = at_ + 1 - lead_ - held_;
    holdcurrent();
    inplace_ = false;
    for (std::size_t i = 0; i < read; ++i) known(take(i));
  }

  RunState& st_;
  bool inplace_ = false;
  std::size_t lead_ = 1;  // 1 while the line that said "continued" is the current line
  std::size_t at_ = 0;    // the piece read last; the first is the one that said "continued"
  std::size_t topline_ = 0;
  std::array<std::uint64_t, HeldLines::tagbits> marks_{};
  std::size_t known_ = 0;  // the pieces known, read or not
  std::size_t held_ = 0;   // in place, the pieces held when the walk began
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

// Message header capture: recognises the header of a captured mail message,
// copies it through and takes a new credit line from its "From:" and "Date:"
// fields. Recipes inside the header are left to the driver.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "recipe/plainrun.h"
#include "recipe/recipe.h"
#include "recipe/text.h"

namespace rc {

namespace {

constexpr std::string_view cdate = "Date:";
constexpr std::string_view cfrom = "From:";
constexpr std::size_t headmax = 6;  // lines the scan reads after the board line

constexpr std::size_t block = 64;     // the bytes a block of the scan's marks covers
constexpr std::size_t fieldsize = 5;  // "Date:" and "From:" alike

// A field taken from a header line; it fits the credit line's buffer. Only
// its first `n` bytes are ever read, so the rest is left as it is.
struct Field {
  std::array<char, creditcap> b;
  std::size_t n = 0;

  bool empty() const { return n == 0; }
  std::string_view view() const { return {b.data(), n}; }
  void take(std::string_view text) { n = text.copy(b.data(), b.size()); }
};

// The places of a piece (of at most a piece and its line end: three blocks)
// where "Date:" or "From:" may begin, as the block scan marks them, bit i of
// word k for the place 64 k + i.
using Marks = std::array<std::uint64_t, 3>;

// Marks the bytes at `p`, of which `avail` can be read, a block at a time,
// up to the first LF or `upto` bytes (at most three blocks); returns where
// that LF is, or `upto` when there is none before. A block is looked at in
// place where it can be read whole, else in a copy, zeros after the bytes.
std::size_t markblocks(const char* p, std::size_t avail, std::size_t upto, Marks& marks) {
  marks = {};
  for (std::size_t b = 0, k = 0; b < upto; b += block, ++k) {
    HeaderMarks m;
    if (avail > b + block) {
      m = headermarks(p + b);
    } else {
      char pad[block + 1] = {};
      std::memcpy(pad, p + b, avail - b);
      m = headermarks(pad);
    }
    marks[k] = m.field;
    if (m.lf != 0) return std::min(upto, b + static_cast<std::size_t>(std::countr_zero(m.lf)));
  }
  return upto;
}

// The fields a header line holds, found among its marked places: the date
// from its first "Date:" to the line end (held as '\n'), the sender from its
// first "From:" (senderfield's cut); a field found replaces the one taken
// before.
void takefields(const Line& line, const Marks& marks, Field& fromfield, Field& datefield) {
  std::string_view body = line.body();
  bool date = false;
  bool from = false;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    for (std::uint64_t m = marks[k]; m != 0; m &= m - 1) {
      std::size_t at = block * k + static_cast<std::size_t>(std::countr_zero(m));
      if (at + fieldsize > body.size()) return;
      std::string_view here = body.substr(at, fieldsize);
      if (!date && here == cdate) {
        date = true;
        datefield.take(body.substr(at, creditcap - 1));
        if (line.eol != Eol::none) datefield.b[datefield.n++] = '\n';
      } else if (!from && here == cfrom) {
        from = true;
        fromfield.take(senderat(body, at));
      }
    }
  }
}

bool namesboard(const Line& line) {
  std::string_view body = line.body();
  return contains(body, "BBS") || contains(body, "PACKET") || contains(body, "Msg#");
}

// Keeps the fields for the credit line; with neither, it stays as it was.
void setcredit(RunState& st, const Field& fromfield, const Field& datefield) {
  if (fromfield.empty() && datefield.empty()) return;
  st.sender.assign(fromfield.view());
  st.credit.fromheader(fromfield.view(), datefield.view());
}

// The lines of a header as its scan reads them, one at a time. While every
// piece lies in the reader's buffer with more than a piece buffered after
// where it begins, reading it there would neither fill the buffer nor settle
// the writers, so it is taken in place, cut as the reader cuts it, and the
// lines written are lent in one part when the scan is done. At the first
// piece that is not so, the lines taken are handed to the run state as if
// they had been read one at a time, and the rest are read so: either way the
// scan sees the same pieces and leaves the same counts, current line and
// bytes written. Held lines, a line read again, a current line that is not
// the last piece read from the buffer, and runs without the quick paths are
// read a piece at a time from the start.
class HeaderLines {
 public:
  explicit HeaderLines(RunState& st) : st_(st), rest_(st.input.rest()) {
    inplace_ = st.quick && st.held.empty() && !st.replayed && !st.inputended &&
               !st.creditout.failed() && st.current.p + st.current.raw().size() == rest_.data();
    open_ = st.openline;
    eol_ = st.eol;
  }
  HeaderLines(const HeaderLines&) = delete;
  HeaderLines& operator=(const HeaderLines&) = delete;
  ~HeaderLines() { handover(); }

  // The piece read last.
  const Line& line() const { return *line_; }

  // Reads the next piece; false at the end of the input, whose read is
  // counted, as readcountingend() has it. `fields`: the piece is one whose
  // fields are sought, so that its places are marked as its line end is
  // found; the others are cut as the reader cuts them.
  bool read(bool fields = false) {
    if (inplace_ && st_.input.steady(taken_)) {
      const char* p = rest_.data() + taken_;
      std::size_t avail = rest_.size() - taken_;
      std::size_t span = piecespan(avail);
      now_ = fields ? cutpieceat(p, avail, markblocks(p, avail, span, marks_)) : cutpiece(p, avail);
      marked_ = fields;
      line_ = &now_;
      now_.midline = open_;
      now_.offset = taken_;  // in `rest_`, until handed over
      open_ = now_.eol == Eol::none;
      if (!open_) {
        ++ended_;
        eol_ = now_.eol;
      }
      taken_ += now_.raw().size();
      ++read_;
      start_ = RunState::Known::untested;
      return true;
    }
    handover();
    marked_ = false;
    return readcountingend(st_);
  }

  // Writes the piece read last to the credited file.
  void write() {
    if (taken_ == 0) {
      writeline(st_);
      return;
    }
    lent_ = taken_;
    ++written_;
  }

  // The places of the piece read last where a field may begin.
  const Marks& marks() {
    if (!marked_) {
      std::string_view body = line().body();
      markblocks(body.data(), body.size(), body.size(), marks_);
      marked_ = true;
    }
    return marks_;
  }

  // The start-line test of the piece read last, made once.
  bool start() {
    if (taken_ == 0) return startcurrent(st_);
    if (start_ == RunState::Known::untested) {
      start_ = startline(now_) ? RunState::Known::start : RunState::Known::other;
    }
    return start_ == RunState::Known::start;
  }

 private:
  // Hands the pieces taken in place to the run state, the last one current,
  // and reads on a piece at a time.
  void handover() {
    inplace_ = false;
    if (taken_ == 0) return;
    if (lent_ > 0) st_.creditout.lend(rest_.substr(0, lent_));
    st_.input.skip(taken_);
    st_.linesread += static_cast<std::int64_t>(read_);
    st_.lineswritten += static_cast<std::int64_t>(written_);
    st_.current = now_;
    st_.current.offset = st_.inat + now_.offset;
    // The line it is on is the one after the line ends before it.
    st_.current.lineno = st_.inlf + ended_ + (open_ ? 1 : 0);
    st_.inat += taken_;
    st_.inlf += ended_;
    st_.eol = eol_;
    st_.openline = open_;
    st_.replayed = false;
    st_.currentwritten = lent_ == taken_;
    st_.startis = start_;
    taken_ = 0;
    line_ = &st_.current;
  }

  RunState& st_;
  std::string_view rest_;  // the reader's buffer after the current line
  bool inplace_ = false;
  // What the pieces taken in place have come to: the bytes of `rest_` they
  // take and those of them written, how many were read and written, how many
  // line ends they hold; whether the last one goes on in the next, and the
  // last line end.
  std::size_t taken_ = 0;
  std::size_t lent_ = 0;
  std::size_t read_ = 0;
  std::size_t written_ = 0;
  std::uint64_t ended_ = 0;
  bool open_ = false;
  Eol eol_ = Eol::lf;
  Line now_;                         // the piece taken last
  Marks marks_{};                    // the marks of the piece read last,
  bool marked_ = false;              // once they are made
  const Line* line_ = &st_.current;  // the piece read last: `now_` or the current line
  RunState::Known start_ = RunState::Known::untested;
};

}  // namespace

std::string_view senderat(std::string_view body, std::size_t at) {
  std::string_view field = body.substr(at);
  // The sender ends at its line end or at the first two blanks in a row.
  return field.substr(0, field.find("  "));
}

std::string_view senderfield(const Line& line) {
  std::string_view body = line.body();
  std::size_t at = body.find(cfrom);
  if (at == std::string_view::npos) return {};
  return senderat(body, at);
}

bool samesender(std::string_view a, std::string_view b) {
  auto name = [](std::string_view field) {
    field.remove_prefix(cfrom.size());
    std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view();
    return field.substr(first, field.find_last_not_of(' ') + 1 - first);
  };
  std::string_view x = name(a);
  std::string_view y = name(b);
  if (x.size() > y.size()) std::swap(x, y);
  return std::equal(x.begin(), x.end(), y.begin(),
                    [](char c, char d) { return upper(c) == upper(d); });
}

void copyheader(RunState& st) {
  if (!opensheader(st.current)) return;
  writeline(st);
  HeaderLines in(st);
  // A trigger line longer than one piece is written whole; the board line is
  // the next line.
  while (in.line().eol == Eol::none) {
    if (!in.read()) return;
    in.write();
  }
  if (!in.read() || !namesboard(in.line())) return;
  in.write();
  Field fromfield;
  Field datefield;
  std::size_t headlines = 0;
  // The scan also stops at a line that begins with 0 or a byte above 127; the
  // first line so tested is the board line. Pieces that go on a longer line
  // begin no line and are not so tested.
  while ((fromfield.empty() || datefield.empty()) && headlines < headmax &&
         !(in.line().beginsline() && beginsoddbyte(in.line()))) {
    ++headlines;
    if (!in.read(true)) break;
    // A recipe inside the header ends the scan; the driver copies it.
    if (in.start()) {
      setcredit(st, fromfield, datefield);
      return;
    }
    in.write();
    takefields(in.line(), in.marks(), fromfield, datefield);
  }
  in.read();
  setcredit(st, fromfield, datefield);
}

}  // namespace rc

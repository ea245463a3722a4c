// Message header capture: recognises the header of a captured mail message,
// copies it through and takes a new credit line from its "From:" and "Date:"
// fields. Recipes inside the header are left to the driver.
#include <algorithm>
#include <array>

#include "recipe/recipe.h"
#include "recipe/text.h"

namespace rc {

namespace {

constexpr std::string_view cdate = "Date:";
constexpr std::string_view cfrom = "From:";
constexpr std::size_t headmax = 6;  // lines the scan reads after the board line

// A field taken from a header line; it fits the credit line's buffer.
struct Field {
  std::array<char, creditcap> b{};
  std::size_t n = 0;

  bool empty() const { return n == 0; }
  std::string_view view() const { return {b.data(), n}; }
  // Takes the line from `at` on, its line end as '\n'.
  void take(const Line& line, std::size_t at) {
    std::string_view rest = line.body().substr(at);
    n = rest.copy(b.data(), b.size() - 1);
    if (line.eol != Eol::none) b[n++] = '\n';
  }
};

bool namesboard(const Line& line) {
  std::string_view body = line.body();
  return contains(body, "BBS") || contains(body, "PACKET") || contains(body, "Msg#");
}

void takefields(const Line& line, Field& fromfield, Field& datefield) {
  std::string_view body = line.body();
  if (std::size_t at = body.find(cdate); at != std::string_view::npos) datefield.take(line, at);
  if (std::string_view from = senderfield(line); !from.empty()) {
    fromfield.n = from.copy(fromfield.b.data(), fromfield.b.size());
  }
}

// Builds the credit line from the fields; with neither, it stays as it was.
void setcredit(RunState& st, const Field& fromfield, const Field& datefield) {
  if (fromfield.empty() && datefield.empty()) return;
  st.sender.assign(fromfield.view());
  headercredit(fromfield.view(), datefield.view(), st.credit, st.credits);
}

// The rest of a header read where it lies in the reader's buffer, every line
// of it looked at once: the same lines, tests, fields and counts as the
// routine below, which reads them one at a time, but the lines it writes
// are lent in one piece, after the trigger line that was written before it.
// It takes the header only when the routine would read every line of it as
// one piece whole in that buffer, neither filling it nor settling the
// writers on the way (a line ends within a piece, and more than a piece is
// buffered before each line); otherwise it does nothing and returns false,
// and the routine reads the header.
bool quickheader(RunState& st) {
  std::string_view rest = st.input.rest();
  if (!st.quick || !st.held.empty() || st.replayed || st.current.eol == Eol::none ||
      st.inputended || st.creditout.failed() ||
      st.current.p + st.current.raw().size() != rest.data()) {
    return false;
  }
  // The lines read, each as the reader would hand it out.
  Line lines[1 + headmax + 1];
  std::size_t taken = 0;  // bytes of `rest` the lines read take
  std::size_t read = 0;
  auto readone = [&]() {
    if (!st.input.steady(taken)) return false;
    std::size_t lf = rest.find('\n', taken);
    if (lf == std::string_view::npos || lf - taken >= maxpiece) return false;
    lines[read++] = endedline(rest.data() + taken, lf - taken);
    taken = lf + 1;
    return true;
  };
  if (!readone()) return false;
  bool board = namesboard(lines[0]);
  Field fromfield;
  Field datefield;
  bool start = false;
  if (board) {
    std::size_t headlines = 0;
    const Line* last = &lines[0];
    while ((fromfield.empty() || datefield.empty()) && headlines < headmax &&
           !beginsoddbyte(*last)) {
      ++headlines;
      if (!readone()) return false;
      last = &lines[read - 1];
      if (startline(*last)) {
        start = true;
        break;
      }
      takefields(*last, fromfield, datefield);
    }
    if (!start && !readone()) return false;
  }
  // Every line but the last is written; the last is the current line.
  const Line& now = lines[read - 1];
  std::size_t written = static_cast<std::size_t>(now.p - rest.data());
  if (written > 0) st.creditout.lend(rest.substr(0, written));
  st.input.skip(taken);
  st.linesread += static_cast<std::int64_t>(read);
  st.lineswritten += static_cast<std::int64_t>(read - 1);
  st.current = now;
  st.current.offset = st.inat + written;
  st.current.lineno = st.inlf + read;
  st.inat += taken;
  st.inlf += read;
  st.eol = now.eol;
  st.openline = false;
  st.replayed = false;
  st.currentwritten = false;
  st.startis = start ? RunState::Known::start : RunState::Known::untested;
  if (board) setcredit(st, fromfield, datefield);
  return true;
}

}  // namespace

std::string_view senderfield(const Line& line) {
  std::string_view body = line.body();
  std::size_t at = body.find(cfrom);
  if (at == std::string_view::npos) return {};
  std::string_view field = body.substr(at);
  // The sender ends at its line end or at the first two blanks in a row.
  return field.substr(0, field.find("  "));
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
  if (quickheader(st)) return;
  // A trigger line longer than one piece is written whole; the board line is
  // the next line.
  while (st.current.eol == Eol::none) {
    if (!readcountingend(st)) return;
    writeline(st);
  }
  if (!readcountingend(st) || !namesboard(st.current)) return;
  writeline(st);
  Field fromfield;
  Field datefield;
  std::size_t headlines = 0;
  // The scan also stops at a line that begins with 0 or a byte above 127; the
  // first line so tested is the board line. Pieces that go on a longer line
  // begin no line and are not so tested.
  while ((fromfield.empty() || datefield.empty()) && headlines < headmax &&
         !(st.current.beginsline() && beginsoddbyte(st.current))) {
    ++headlines;
    if (!readcountingend(st)) break;
    // A recipe inside the header ends the scan; the driver copies it.
    if (startline(st.current)) {
      setcredit(st, fromfield, datefield);
      return;
    }
    writeline(st);
    takefields(st.current, fromfield, datefield);
  }
  readcountingend(st);
  setcredit(st, fromfield, datefield);
}

}  // namespace rc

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

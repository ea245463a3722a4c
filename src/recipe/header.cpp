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
constexpr Needle trigger("===================");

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

bool opensheader(const Line& line) {
  return line.at(0) > 127 || trigger.in(line.body());
}

bool namesboard(const Line& line) {
  std::string_view body = line.body();
  return contains(body, "BBS") || contains(body, "PACKET") || contains(body, "Msg#");
}

void takefields(const Line& line, Field& leftstr, Field& rightstr) {
  std::string_view body = line.body();
  if (std::size_t at = body.find(cdate); at != std::string_view::npos) rightstr.take(line, at);
  if (std::size_t at = body.find(cfrom); at != std::string_view::npos) {
    leftstr.take(line, at);
    // The sender ends at its line end or at the first two blanks in a row.
    std::size_t cut = leftstr.view().find('\n');
    std::size_t two = leftstr.view().find("  ");
    leftstr.n = std::min({leftstr.n, cut, two});
  }
}

// Builds the credit line from the fields; with neither, it stays as it was.
void buildcredits(RunState& st, const Field& leftstr, const Field& rightstr) {
  if (leftstr.empty() && rightstr.empty()) return;
  std::string_view left = leftstr.view().substr(0, 39);
  std::string& c = st.credits;
  c.assign("\n  ");
  c.append(left);
  if (left.size() < 38) c.append(38 - left.size(), ' ');
  c.append(rightstr.view().substr(0, 15));
  c.push_back('\n');
}

}  // namespace

void copyheader(RunState& st) {
  if (!opensheader(st.current)) return;
  writeline(st);
  if (!readcountingend(st) || !namesboard(st.current)) return;
  writeline(st);
  Field leftstr;
  Field rightstr;
  std::size_t headlines = 0;
  // The scan also stops at a line that begins with 0 or a byte above 127; the
  // first line so tested is the board line.
  while ((leftstr.empty() || rightstr.empty()) && headlines < headmax && !oddfirst(st.current)) {
    ++headlines;
    if (!readcountingend(st)) break;
    // A recipe inside the header ends the scan; the driver copies it.
    if (startline(st.current)) {
      buildcredits(st, leftstr, rightstr);
      return;
    }
    writeline(st);
    takefields(st.current, leftstr, rightstr);
  }
  readcountingend(st);
  buildcredits(st, leftstr, rightstr);
}

}  // namespace rc

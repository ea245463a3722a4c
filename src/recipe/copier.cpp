// The recipe copier: copies one recipe from its start line to the line that
// ends it and writes the credit line after it. Continued recipes are joined by
// the splice; the line that ends the recipe is left to the driver.
#include "recipe/plainrun.h"
#include "recipe/text.h"
#include "run/recipecredit.h"

namespace rc {

namespace {

// The widest title shown, its line end counted.
constexpr std::size_t titlecap = 50;

// Writes the current line to the credited file (counted) and, when wanted, to
// the recipe-only file.
void putrecipeline(RunState& st, int reconly) {
  writeline(st);
  if (reconly != 0) st.mmfptr2.lend(st.gotit.raw());
}

void puttextboth(RunState& st, int reconly, std::string_view text) {
  st.mmfptr.puttext(text, st.eol);
  if (reconly != 0) st.mmfptr2.puttext(text, st.eol);
}

// Shows the title of a line that holds "TITLE" in any case: the text after
// the line's first ':', line end included, upper-cased and cut to 50
// characters. The line itself is left as read.
void showtitle(RunState& st) {
  std::string_view body = st.gotit.body();
  if (findupper(body, "TITLE") == std::string_view::npos) return;
  std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view rest = body.substr(colon + 1);
  bool witheol = st.gotit.eol != Eol::none && rest.size() + 1 <= titlecap;
  rest = rest.substr(0, titlecap);
  char shown[titlecap + 1];
  std::size_t n = 0;
  for (char c : rest) shown[n++] = upper(c);
  if (witheol) shown[n++] = '\n';
  std::fwrite(shown, 1, n, st.err);
}

}  // namespace

void copyrecipe(RunState& st, int reconly) {
  bool unexpected = false;
  putrecipeline(st, reconly);
  if (st.titleout == 0) skipplain(st, reconly, Plain::recipe);
  while (readline(st)) {
    ++st.lines;
    if (inrecipe(st.gotit) != 0) {
      puttextboth(st, reconly, unexpectedend);
      ++st.linecnt;
      unexpected = true;
      break;
    }
    if (dashend(st.gotit) || mend(st.gotit)) break;
    if (saysmore(st.gotit)) {
      // The splice leaves the first line of the continued text current; it
      // is copied without the end-line and continuation tests.
      if (!skiptonext(st, reconly) || inrecipe(st.gotit) != 0) break;
    }
    putrecipeline(st, reconly);
    if (st.titleout != 0) {
      showtitle(st);
    } else {
      skipplain(st, reconly, Plain::recipe);
    }
  }
  st.mmfptr.puttext(st.credits, st.eol);
  st.linecnt += 2;  // a short date part can bring a third line end; it is not counted
  if (reconly != 0) {
    st.mmfptr2.puttext(st.credits, st.eol);
    st.mmfptr2.puttext(bottom, st.eol);
  }
  if (st.gotit.size() < 5 || unexpected) {
    st.mmfptr.puttext(bottom, st.eol);
    ++st.linecnt;
  }
}

}  // namespace rc

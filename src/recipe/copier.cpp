// The recipe copier: copies one recipe from its start line to the line that
// ends it and writes the credit line after it. Continued recipes are joined by
// the splice; the line that ends the recipe is left to the driver.
#include <cstdio>
#include <optional>

#include "index/fields.h"
#include "recipe/plainrun.h"
#include "recipe/recipe.h"
#include "recipe/text.h"

namespace rc {

namespace {

// The most characters of a title shown, before its line end.
constexpr std::size_t titlecap = 50;

// Writes the current line to the credited file (counted) and, when wanted, to
// the recipe-only file.
void putrecipeline(RunState& st) {
  writeline(st);
  if (recipebytes(st)) passrecipeline(st);
}

void puttextboth(RunState& st, std::string_view text) {
  st.creditout.puttext(text, st.eol);
  if (recipebytes(st)) recipetext(st, text);
}

// Whether a byte would be taken by a terminal as a command: the control
// bytes, less the tab.
constexpr bool drivesterminal(char c) {
  return (static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127;
}

}  // namespace

void showtitle(RunState& st, std::string_view body) {
  std::optional<std::string_view> title = titletext(body);
  if (!title) return;
  std::string_view rest = title->substr(0, titlecap);
  char shown[titlecap + 1];
  std::size_t n = 0;
  if (st.ttytitles) {
    for (char c : rest) shown[n++] = drivesterminal(c) ? '?' : upper(c);
  } else {
    for (char c : rest) shown[n++] = upper(c);
  }
  // Every title ends its line, also one cut short or read without a line end.
  shown[n++] = '\n';
  // Only this thread writes to standard error during the run: the stream's
  // lock would be taken and given back for nothing at every title.
#if defined(__GLIBC__)
  fwrite_unlocked(shown, 1, n, st.titleout);
#else
  std::fwrite(shown, 1, n, st.titleout);
#endif
}

namespace {

// Where the recipe's part of the input ends: before the piece `next`, which
// is not the recipe's.
void endsbefore(const Line& next, std::uint64_t& end, std::uint64_t& endline) {
  end = next.offset;
  endline = next.midline ? next.lineno : next.lineno - 1;
}

// Tells the index and the catalogue of the recipe just copied, which ended at
// the current line: before it when `before`, else with it.
void indexrecipe(RunState& st, Notice notice, bool before) {
  std::uint64_t end = st.current.offset + st.current.raw().size();
  std::uint64_t endline = st.current.lineno;
  if (before) endsbefore(st.current, end, endline);
  // A recipe whose next message was given back ends where that begins.
  if (notice == Notice::missing && st.currentwritten) endsbefore(st.held.at(0), end, endline);
  RecipeEnd e;
  e.n = static_cast<std::uint32_t>(st.recipes + 1);
  e.credit = st.credit.from() == CreditFrom::header ? Credited::header
             : st.credit.from() == CreditFrom::text ? Credited::text
                                                    : Credited::blank;
  if (e.credit != Credited::blank) {
    const CreditParts& parts = st.credit.parts();
    e.sender = parts.sender;
    e.date = parts.date;
  }
  e.notice = notice;
  e.end = end;
  e.endline = endline;
  if (st.opt.index) st.index.finish(e);
  if (st.catalog.on()) st.catalog.finish(e);
}

}  // namespace

void copyrecipe(RunState& st) {
  bool unexpected = false;
  bool missing = false;
  Notice notice = Notice::none;
  bool before = false;  // the line that ended the recipe is not its own
  const bool indexing = st.opt.index;
  // With titles shown, a line that could show one is no plain line.
  const Plain kind = st.opt.titles ? Plain::titled : Plain::recipe;
  if (indexing) st.index.begin(st.current);
  if (st.catalog.on()) st.catalog.begin(st.current);
  if (st.opt.unique) st.waiting.begin();
  putrecipeline(st);
  copyplainrun(st, kind);
  for (;;) {
    // A recipe still open when the input ends, its end line never come,
    // ended with the input, whatever went wrong before.
    if (!readline(st)) {
      notice = Notice::ended;
      break;
    }
    if (startcurrent(st)) {
      puttextboth(st, unexpectedend);
      ++st.lineswritten;
      unexpected = true;
      notice = Notice::unexpected;
      before = true;
      break;
    }
    if (dashendline(st.current) || mendline(st.current)) break;
    if (startssplice(st.current)) {
      // The splice leaves the first line of the continued text current, or,
      // when it found none, the line that said so; either is copied without
      // the end-line and continuation tests.
      Splice how = splice(st);
      if (how == Splice::missing) {
        unexpected = missing = true;
        notice = Notice::missing;
        break;
      }
      if (how == Splice::cut) notice = Notice::missing;
      if (how == Splice::joined && indexing) st.index.joined();
      if (how == Splice::joined && st.catalog.on()) st.catalog.joined();
      // A cut leaves a start line current, for the driver to copy next.
      if (how == Splice::cut) st.startis = RunState::Known::start;
      if (startcurrent(st)) {
        before = true;
        break;
      }
    }
    putrecipeline(st);
    if (indexing) st.index.line(st.current);
    if (st.catalog.on()) st.catalog.line(st.current);
    if (st.opt.unique) st.waiting.text(st.current.raw());
    if (st.opt.titles) showtitle(st, st.current.body());
    copyplainrun(st, kind);
  }
  const std::string& credits = st.credit.line();
  st.creditout.puttext(credits, st.eol);
  st.lineswritten += 2;  // a short date part can bring a third line end; it is not counted
  if (recipebytes(st)) {
    recipetext(st, credits);
    recipetext(st, bottom);
  }
  if (st.current.size() < 5 || unexpected) {
    st.creditout.puttext(bottom, st.eol);
    ++st.lineswritten;
  }
  // After a missing continuation the next message, held, comes next, and no
  // line is current for the driver to test or write.
  if (missing) st.currentwritten = true;
  if (indexing || st.catalog.on()) indexrecipe(st, notice, before);
  if (st.opt.unique) st.waiting.end(st.recipeout);
}

}  // namespace rc

// Reading and writing the current line, a held one first, and taking a run
// of plain lines in one step, with the counts and the line end they keep.
#include "recipe/state.h"

#include "recipe/plainrun.h"
#include "recipe/recipe.h"

namespace rc {

namespace {

// Bytes lent from the reader's buffer must be let go of before it moves on:
// what the recipes waiting for their verdicts keep back is copied then.
void keepwaiting(RunState& st) {
  if (st.waiting.empty()) return;
  if (!st.input.willmove()) return;
  st.waiting.keep();
}

}  // namespace

bool inputleft(RunState& st) {
  if (st.inputended) return false;
  keepwaiting(st);
  return st.input.more();
}

bool readfrominput(RunState& st) {
  if (st.inputended) return false;
  // The reader ends the input too once the credited file cannot be
  // written (it lends to both outputs, the credited file as the one that
  // must be whole): a failing recipe-only file alone lets the run go on.
  keepwaiting(st);
  if (!st.input.next(st.current)) {
    st.inputended = true;
    return false;
  }
  ++st.linesread;  // a held line was counted when it was first read
  st.current.midline = st.openline;
  st.openline = st.current.eol == Eol::none;
  st.current.offset = st.inat;
  st.current.lineno = st.inlf + 1;
  st.inat += st.current.raw().size();
  if (!st.openline) ++st.inlf;
  st.replayed = false;
  st.currentwritten = false;
  st.startis = RunState::Known::untested;
  if (st.current.eol != Eol::none) st.eol = st.current.eol;
  return true;
}

bool readline(RunState& st) {
  if (st.held.empty()) return readfrominput(st);
  st.current = st.held.popfront();
  st.replayed = true;
  st.currentwritten = false;
  st.startis = RunState::Known::untested;
  if (st.current.eol != Eol::none) st.eol = st.current.eol;
  return true;
}

void passpieces(RunState& st, std::size_t bytes, std::size_t pieces, std::size_t lineends,
                bool open) {
  st.input.skip(bytes);
  st.linesread += static_cast<std::int64_t>(pieces);
  st.inat += bytes;
  st.inlf += lineends;
  st.openline = open;
}

void countend(RunState& st) {
  if (!st.endcounted) {
    st.endcounted = true;
    ++st.linesread;
  }
}

bool readcountingend(RunState& st) {
  if (readline(st)) return true;
  countend(st);
  return false;
}

void passline(const RunState& st, Writer& w) {
  if (st.replayed) {
    w.put(st.current.raw());
  } else {
    w.lend(st.current.raw());
  }
}

void recipelend(RunState& st, std::string_view bytes) {
  if (st.catalog.on()) st.catalog.kept(bytes);
  if (!st.opt.recipeonly) return;
  if (st.opt.unique) {
    st.waiting.lend(bytes, st.recipeout);
  } else {
    st.recipeout.lend(bytes);
  }
}

void recipetext(RunState& st, std::string_view text) {
  if (st.catalog.on()) st.catalog.kepttext(text, st.eol);
  if (!st.opt.recipeonly) return;
  if (st.opt.unique) {
    st.waiting.puttext(text, st.eol, st.recipeout);
  } else {
    st.recipeout.puttext(text, st.eol);
  }
}

void passrecipeline(RunState& st) {
  if (st.catalog.on()) st.catalog.kept(st.current.raw());
  if (!st.opt.recipeonly) return;
  if (!st.opt.unique) {
    passline(st, st.recipeout);
  } else if (st.replayed) {
    st.waiting.put(st.current.raw(), st.recipeout);
  } else {
    st.waiting.lend(st.current.raw(), st.recipeout);
  }
}

void writeline(RunState& st) {
  passline(st, st.creditout);
  st.currentwritten = true;
  ++st.lineswritten;
}

void copyplainrun(RunState& st, Plain kind) {
  // Held lines come before the bytes of the reader's buffer; lines a splice
  // gave back are read one at a time, whether held or not.
  if (!st.quick || !st.held.empty() || st.ahead.givenback(st.inat)) return;
  std::string_view rest = st.input.rest();
  Titles titles;
  Run r = plainrun(rest, kind, Way::best, kind == Plain::titled ? &titles : nullptr);
  if (r.lines == 0) return;
  std::string_view span = rest.substr(0, r.bytes);
  st.creditout.lend(span);
  if (kind == Plain::recipe || kind == Plain::titled) {
    if (recipebytes(st)) recipelend(st, span);
    if (st.opt.index) st.index.lines(span);
    if (st.catalog.on()) st.catalog.lines(span);
    if (st.opt.unique) st.waiting.text(span);
  }
  st.linesread += static_cast<std::int64_t>(r.lines);
  st.lineswritten += static_cast<std::int64_t>(r.lines);
  st.input.skip(r.bytes);
  // The titles of the run's lines, in order.
  for (std::size_t k = 0; k < titles.n; ++k) {
    std::size_t begins = titles.at[k];
    showtitle(st, endedline(rest.data() + begins, titles.end[k] - begins).body());
  }
  // The run's last line is now the current line, written, and its line end
  // the one read last.
  st.current = endedline(rest.data() + r.last, r.bytes - 1 - r.last);
  st.current.midline = r.last == 0 && st.openline;
  st.current.offset = st.inat + r.last;
  st.current.lineno = st.inlf + r.lines;
  st.inat += r.bytes;
  st.inlf += r.lines;
  st.eol = st.current.eol;
  st.openline = false;
  st.replayed = false;
  st.currentwritten = true;
  st.startis = RunState::Known::untested;
}

}  // namespace rc

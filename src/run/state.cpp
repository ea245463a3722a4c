// The few helpers every routine shares: reading and writing the current line,
// taking a run of plain lines in one step, and the system error report.
#include <cerrno>
#include <cstring>

#include "recipe/plainrun.h"
#include "run/recipecredit.h"

namespace rc {

bool readline(RunState& st) {
  if (!st.held.empty()) {
    st.gotit = st.held.popfront();
    st.replayed = true;
    st.written = false;
    if (st.gotit.eol != Eol::none) st.eol = st.gotit.eol;
    return true;
  }
  if (st.eof) return false;
  if (st.infptr.willmove()) {
    // The writers still hold lines lent from the reader's buffer.
    st.mmfptr.settle();
    st.mmfptr2.settle();
  }
  // Once the credited file cannot be written, nothing more read could reach
  // it: the input ends here. A failing recipe-only file alone lets the run go
  // on, for the credited file can still be finished.
  if (st.mmfptr.failed()) {
    st.eof = true;
    return false;
  }
  if (!st.infptr.next(st.gotit)) {
    st.eof = true;
    return false;
  }
  st.replayed = false;
  st.written = false;
  if (st.gotit.eol != Eol::none) st.eol = st.gotit.eol;
  ++st.lines;
  return true;
}

bool readcountingend(RunState& st) {
  if (readline(st)) return true;
  if (!st.endcounted) {
    st.endcounted = true;
    ++st.lines;
  }
  return false;
}

void passline(const RunState& st, Writer& w) {
  if (st.replayed) {
    w.put(st.gotit.raw());
  } else {
    w.lend(st.gotit.raw());
  }
}

void writeline(RunState& st) {
  passline(st, st.mmfptr);
  st.written = true;
  ++st.linecnt;
}

void skipplain(RunState& st, Plain kind) {
  // Held lines come before the bytes of the reader's buffer.
  if (!st.quick || !st.held.empty()) return;
  std::string_view rest = st.infptr.rest();
  Run r = plainrun(rest, kind);
  if (st.infptr.cut()) {
    // The input shrank under the scan: only what is left of it counts.
    rest = st.infptr.rest();
    r = plainrun(rest, kind);
  }
  if (r.lines == 0) return;
  std::string_view span = rest.substr(0, r.bytes);
  st.mmfptr.lend(span);
  if (kind == Plain::recipe && st.parms.recipeonly) st.mmfptr2.lend(span);
  st.lines += static_cast<std::int64_t>(r.lines);
  st.linecnt += static_cast<std::int64_t>(r.lines);
  st.infptr.skip(r.bytes);
  // The run's last line is now the current line, written, and its line end
  // the one read last.
  st.gotit = endedline(rest.data() + r.last, r.bytes - 1 - r.last);
  st.eol = st.gotit.eol;
  st.replayed = false;
  st.written = true;
}

void flushout(RunState& st) {
  if (std::fflush(st.out) != 0 && st.outerr == 0) st.outerr = errno;
}

void syserr(RunState& st, std::string_view msg, int code) {
  const char* why = code != 0 ? std::strerror(code) : nullptr;
  if (why == nullptr || *why == '\0') why = "Unknown error";
  flushout(st);  // keep the two streams in order on a terminal
  std::fprintf(st.err, "%.*s: %s\n", static_cast<int>(msg.size()), msg.data(), why);
}

}  // namespace rc

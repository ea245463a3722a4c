// The few helpers every routine shares: reading and writing the current line,
// taking a run of plain lines in one step, and the system error report.
#include <cstring>

#include "recipe/plainrun.h"
#include "run/recipecredit.h"

namespace rc {

bool readline(RunState& st) {
  if (st.eof) return false;
  if (st.infptr.willmove()) {
    // The writers still hold lines lent from the reader's buffer.
    st.mmfptr.settle();
    st.mmfptr2.settle();
  }
  if (!st.infptr.next(st.gotit)) {
    st.eof = true;
    return false;
  }
  st.written = false;
  if (st.gotit.eol != Eol::none) st.eol = st.gotit.eol;
  return true;
}

void writeline(RunState& st) {
  st.mmfptr.lend(st.gotit.raw());
  st.written = true;
  ++st.linecnt;
}

void skipplain(RunState& st, int reconly, Plain kind) {
  if (!st.quick) return;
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
  if (reconly != 0) st.mmfptr2.lend(span);
  st.lines += static_cast<std::int64_t>(r.lines);
  st.linecnt += static_cast<std::int64_t>(r.lines);
  st.infptr.skip(r.bytes);
  // The run's last line is now the current line, written, and its line end
  // the one read last.
  st.gotit = endedline(rest.data() + r.last, r.bytes - 1 - r.last);
  st.eol = st.gotit.eol;
  st.written = true;
}

void syserr(RunState& st, std::string_view msg, int code) {
  const char* why = code != 0 ? std::strerror(code) : nullptr;
  if (why == nullptr || *why == '\0') why = "Unknown error";
  std::fflush(st.out);  // keep the two streams in order on a terminal
  std::fprintf(st.err, "%.*s: %s\n", static_cast<int>(msg.size()), msg.data(), why);
}

}  // namespace rc

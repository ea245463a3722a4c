// The messages' side of a run: flushing them, and the report of a system
// error on standard error.
#include <cerrno>
#include <cstring>

#include "run/recipecredit.h"

namespace rc {

void flushout(RunState& st) {
  if (std::fflush(st.out) != 0 && st.outerr == 0) st.outerr = errno;
}

void syserr(RunState& st, std::string_view msg, int code) {
  const char* why = code != 0 ? std::strerror(code) : nullptr;
  if (why == nullptr || *why == '\0') why = "Unknown error";
  flushout(st);  // keep the two streams in order on a terminal
  std::fprintf(st.err, "%.*s: %s\n", static_cast<int>(msg.size()), msg.data(), why);
  std::fflush(st.err);  // standard error is buffered during a run
}

}  // namespace rc

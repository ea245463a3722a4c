// The messages' side of a run: flushing them, and the report of a system
// error on standard error.
#include <cerrno>
#include <cstring>

#include "run/process.h"
#include "run/run.h"

namespace rc {

void flushout(Invocation& run) {
  if (std::fflush(run.out) != 0 && run.outerrno == 0) run.outerrno = errno;
}

void syserr(Invocation& run, std::string_view msg, int code) {
  syserr(run, msg, errortext(code));
}

void syserr(Invocation& run, std::string_view msg, const char* why) {
  flushout(run);  // keep the two streams in order on a terminal
  std::fprintf(run.err, "%.*s: %s\n", static_cast<int>(msg.size()), msg.data(), why);
  std::fflush(run.err);  // standard error is buffered during a run
}

}  // namespace rc

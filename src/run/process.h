// The process around a run: the standard descriptors it starts with, the last
// flush of standard output, running out of memory, and the signals that end
// it early. The names a signal handler removes are kept by these routines,
// apart from the run state, since a handler can reach nothing else.
#pragma once

#include <signal.h>

#include <string>

namespace rc {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the run opens later takes the place of a standard stream. Call it
// before anything else is opened. Returns false when /dev/null cannot be
// opened.
bool keepstdfds();

// Flushes and closes standard output. When a message could not be written,
// says so on standard error, with the reason `earlier` when a flush before
// this one failed, and returns false.
bool closestdout(int earlier);

// The system's text for an error, or "Unknown error" when it has none.
const char* errortext(int code);

// Reports a failed allocation on standard error; allocates nothing.
void outofmemory();

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the output files noted
// below, then end the process by the same signal. A signal that was ignored
// when the process started stays ignored. SIGXFSZ is ignored, so that a
// write past the file-size limit fails as a write.
void catchsignals();

// Notes a file this run has just created; a signal removes it until it is
// forgotten. Call it with the signals held, right after the file was created,
// so that no signal comes between the two.
// `suffix` makes it the name of a side file of `name`.
void notecreated(const std::string& name, const char* suffix = "");
// The file is complete (every byte of it has been written): a signal leaves
// it from now on.
void forgetcreated(const std::string& name, const char* suffix = "");
// Removes a noted file at once, for a run that gives up before writing it.
void removecreated(const std::string& name);

// Holds the signals above for as long as it lives.
class BlockedSignals {
 public:
  BlockedSignals();
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace rc

// Signals that end a run early: the output files it has created and not
// finished are removed, so that no partial file is left under a name that
// looks complete (and pushes the next run to the next number), and the
// process then ends by the same signal, as the shell expects.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

#include "run/process.h"

namespace rc {

namespace {

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// A run creates seven files at most: the credited file, the recipe-only
// file, the index, and a new catalogue with its three side files.
constexpr std::size_t maxcreated = 7;

// The files this run has created and not yet finished. This table is the one
// mutable global of the program: a signal handler can reach no run state,
// only data prepared for it beforehand. Entries are filled with the signals
// held, so the handler never sees one half written, and it only reads them.
struct Created {
  char name[PATH_MAX];
  volatile std::sig_atomic_t live;
};
Created created[maxcreated];

sigset_t caughtset() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : caught) sigaddset(&set, sig);
  return set;
}

// Only async-signal-safe calls: unlink, sigaction, raise and
// pthread_sigmask.
void onsignal(int sig) {
  for (const Created& c : created) {
    if (c.live != 0) ::unlink(c.name);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  // The signal is held while its handler runs; let it through to end the
  // process here.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void catchsignals() {
  // A file-size limit is met as a write that fails with EFBIG, reported as
  // any failed write is, in whichever thread the write was made.
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = onsignal;
  sa.sa_mask = caughtset();
  for (int sig : caught) {
    struct sigaction was {};
    // A shell ignores SIGINT for background jobs and nohup ignores SIGHUP;
    // such a signal stays ignored.
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

void notecreated(const std::string& name, const char* suffix) {
  // open(2) refuses a name as long as PATH_MAX, so every created name fits;
  // a side file's name may not.
  std::size_t more = std::strlen(suffix);
  if (name.size() + more >= PATH_MAX) return;
  for (Created& c : created) {
    if (c.live != 0) continue;
    std::memcpy(c.name, name.c_str(), name.size());
    std::memcpy(c.name + name.size(), suffix, more + 1);
    c.live = 1;
    return;
  }
}

void forgetcreated(const std::string& name, const char* suffix) {
  for (Created& c : created) {
    if (c.live != 0 && std::strncmp(c.name, name.c_str(), name.size()) == 0 &&
        std::strcmp(c.name + name.size(), suffix) == 0) {
      c.live = 0;
    }
  }
}

void removecreated(const std::string& name) {
  BlockedSignals held;
  for (Created& c : created) {
    if (c.live != 0 && name == c.name) {
      ::unlink(c.name);
      c.live = 0;
    }
  }
}

BlockedSignals::BlockedSignals() : old_() {
  sigset_t set = caughtset();
  ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

BlockedSignals::~BlockedSignals() {
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace rc

// What the reader's and the writers' threads share: the switch that turns
// them off, and how one is started.
#pragma once

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace rc {

// Whether the environment says RECIPECREDIT_THREADS=0: the I/O is then done
// in the run's own thread.
inline bool threadsoff() {
  const char* v = std::getenv("RECIPECREDIT_THREADS");
  return v != nullptr && std::strcmp(v, "0") == 0;
}

// Bounds the address space the threads take, once, before the first starts.
// The C library gives each thread a stack of the size of the stack limit (8
// MiB as a rule) and, as threads allocate, an arena of its own that reserves
// 64 MiB, so that a dozen threads would need some 900 MiB of address space
// for a few MiB of memory, and a run under an address-space limit would run
// out. The threads' work needs neither: their stacks hold a few KiB, and
// they share one arena besides the main thread's.
inline void boundthreadmemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr std::size_t threadstack = std::size_t{1} << 20;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
      std::size_t size = 0;
      if (pthread_attr_getstacksize(&attr, &size) == 0 && size > threadstack &&
          pthread_attr_setstacksize(&attr, threadstack) == 0) {
        pthread_setattr_default_np(&attr);
      }
      pthread_attr_destroy(&attr);
    }
    mallopt(M_ARENA_MAX, 2);
  });
}

// Starts a thread of the I/O layer's own. It takes none of the signals sent
// to the process (an interrupt, a closed pipe), which are the run's own
// thread's to handle; only those its own work may raise stay open to it. A
// new thread starts with its maker's mask.
template <typename F>
std::thread quietthread(F f) {
  boundthreadmemory();
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  for (int sig : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&all, sig);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  struct Restore {
    sigset_t* old;
    ~Restore() { pthread_sigmask(SIG_SETMASK, old, nullptr); }
  } restore{&old};
  return std::thread(std::move(f));
}

// The loop of such a thread: it waits until its maker hands it a job (sets
// `busy`) or asks it to end, does the job without the lock, and tells that
// it is done. What the two share holds the lock `m`, the condition `cv` and
// the flags `busy` and `quit`; the job's fields are the maker's again once
// `busy` is false.
template <typename Shared, typename Job>
void servejobs(Shared& s, Job job) {
  std::unique_lock lock(s.m);
  for (;;) {
    s.cv.wait(lock, [&s] { return s.busy || s.quit; });
    if (!s.busy) return;
    lock.unlock();
    job();
    lock.lock();
    s.busy = false;
    s.cv.notify_all();
  }
}

// Asks such a thread to end once its work is done, and waits for it. What
// it shares with its maker holds the thread `t`, the lock `m`, the condition
// `cv` it waits on and the flag `quit`.
template <typename Shared>
void endthread(Shared& s) {
  {
    std::lock_guard lock(s.m);
    s.quit = true;
    s.cv.notify_all();
  }
  s.t.join();
}

}  // namespace rc

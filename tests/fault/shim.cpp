// A preloaded shim that makes one file fail, to show that failing disks and
// failing reads end in a message and status 1. Set in the environment:
//   RCFAULT_WRITE=name:N  writes to the file opened as `name` fail with
//                         ENOSPC once N bytes have gone to it
//                         (pwrite64 too, as SQLite writes)
//   RCFAULT_ZERO=name:N   writes to the file opened as `name` take nothing
//                         and name no error (they return 0) once N bytes
//                         have gone to it
//   RCFAULT_SHORT=name:N  each write to the file opened as `name` takes at
//                         most N bytes, and names no error: a short write,
//                         to be made again with the rest
//   RCFAULT_CLOSE=name:E  closing the file opened as `name` closes it, then
//                         fails with errno E
//   RCFAULT_READ=name:N   reads from the file opened as `name` fail with EIO
//                         once N bytes have come from it
//   RCFAULT_SIGNAL=name:S signal S is raised as soon as the file opened as
//                         `name` has been closed
//   RCFAULT_SHRINK=name:N the file opened as `name` is cut to N bytes right
//                         after the first read that took bytes from it
//   RCFAULT_GROW=name:N   the first N bytes of the file opened as `name` are
//                         put once more at its end right after the first
//                         read that took bytes from it
//   RCFAULT_TITLES=1      the first fflush(3) of standard error, which
//                         writes the titles buffered there, fails with
//                         ENOSPC, as on a full disk; later writes pass
//   RCFAULT_NEW=K         the K-th allocation with operator new, counted
//                         from 1, and every one after it throw bad_alloc
//   RCFAULT_NEWONE=K      the K-th allocation alone throws bad_alloc
// Only descriptors opened under the exact name given are touched. Each fault
// keeps its own copy of its setting, so that any of them may be set at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

struct Fault {
  const char* name = nullptr;
  std::size_t after = 0;  // a count of bytes, a signal or an errno
  int fd = -1;
  std::size_t done = 0;
  char text[4096] = {};  // the setting, cut at its last ':'
};

Fault wfault;
Fault zfault;
Fault shortfault;
Fault cfault;
Fault rfault;
Fault sfault;
Fault cutfault;
Fault growfault;

void parse(const char* var, Fault& f) {
  const char* v = std::getenv(var);
  if (v == nullptr) return;
  std::strncpy(f.text, v, sizeof f.text - 1);
  char* colon = std::strrchr(f.text, ':');
  if (colon == nullptr) return;
  *colon = '\0';
  f.name = f.text;
  f.after = std::strtoull(colon + 1, nullptr, 10);
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  parse("RCFAULT_WRITE", wfault);
  parse("RCFAULT_ZERO", zfault);
  parse("RCFAULT_SHORT", shortfault);
  parse("RCFAULT_CLOSE", cfault);
  parse("RCFAULT_READ", rfault);
  parse("RCFAULT_SIGNAL", sfault);
  parse("RCFAULT_SHRINK", cutfault);
  parse("RCFAULT_GROW", growfault);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void track(const char* path, int fd) {
  setup();
  if (fd < 0) return;
  for (Fault* f :
       {&wfault, &zfault, &shortfault, &cfault, &rfault, &sfault, &cutfault, &growfault}) {
    if (f->name != nullptr && std::strcmp(f->name, path) == 0) f->fd = fd;
  }
}

// Returns how much of `n` may pass, or -1 when the call must fail now.
ssize_t allowance(Fault& f, int fd, std::size_t n) {
  if (f.fd < 0 || fd != f.fd) return static_cast<ssize_t>(n);
  if (f.done >= f.after) return -1;
  std::size_t left = f.after - f.done;
  return static_cast<ssize_t>(n < left ? n : left);
}

// How much of a write of `n` bytes to `fd` may pass; 0 with `zero` set when
// it must take nothing and name no error, -1 when it must fail.
ssize_t writable(int fd, std::size_t n, bool& zero) {
  ssize_t ok = allowance(wfault, fd, n);
  if (ok < 0) return -1;
  ssize_t z = allowance(zfault, fd, static_cast<std::size_t>(ok));
  zero = z < 0;
  if (z < 0) return 0;
  if (fd == shortfault.fd && static_cast<std::size_t>(z) > shortfault.after) {
    z = static_cast<ssize_t>(shortfault.after);
  }
  return z;
}

void wrote(int fd, ssize_t put) {
  if (put <= 0) return;
  if (fd == wfault.fd) wfault.done += static_cast<std::size_t>(put);
  if (fd == zfault.fd) zfault.done += static_cast<std::size_t>(put);
}

// Opens through the real call named `name` and notes the descriptor.
int opened(const char* name, const char* path, int flags, mode_t mode) {
  int fd = real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  track(path, fd);
  return fd;
}

// The file of `f` changes its size once, after the first read that took
// bytes from it: cut to f.after bytes, or its first f.after bytes put once
// more at its end.
void resize(Fault& f, bool grow) {
  if (f.fd < 0 || f.done != 0) return;
  f.done = 1;
  if (!grow) {
    if (truncate(f.name, static_cast<off_t>(f.after)) != 0) std::abort();
    return;
  }
  using Open = int (*)(const char*, int, ...);
  int fd = real<Open>("open")(f.name, O_RDWR | O_APPEND);
  char* head = static_cast<char*>(std::malloc(f.after + 1));
  if (fd < 0 || head == nullptr || pread(fd, head, f.after, 0) != static_cast<ssize_t>(f.after) ||
      real<ssize_t (*)(int, const void*, std::size_t)>("write")(fd, head, f.after) !=
          static_cast<ssize_t>(f.after)) {
    std::abort();
  }
  std::free(head);
  real<int (*)(int)>("close")(fd);
}

// A write of `n` bytes to `fd` as the faults asked for have it: refused
// with ENOSPC, taking nothing, or made by `realwrite` with what may be
// taken, and counted.
template <typename Write>
ssize_t faultywrite(int fd, std::size_t n, Write realwrite) {
  setup();
  bool zero = false;
  ssize_t ok = writable(fd, n, zero);
  if (ok < 0) {
    errno = ENOSPC;
    return -1;
  }
  if (zero) return 0;
  ssize_t put = realwrite(static_cast<std::size_t>(ok));
  wrote(fd, put);
  return put;
}

}  // namespace

extern "C" {

#define RCFAULT_OPEN(fn)                           \
  int fn(const char* path, int flags, ...) {       \
    mode_t mode = 0;                               \
    if ((flags & O_CREAT) != 0) {                  \
      va_list ap;                                  \
      va_start(ap, flags);                         \
      mode = static_cast<mode_t>(va_arg(ap, int)); \
      va_end(ap);                                  \
    }                                              \
    return opened(#fn, path, flags, mode);         \
  }

RCFAULT_OPEN(open)
RCFAULT_OPEN(open64)

int close(int fd) {
  setup();
  int rc = real<int (*)(int)>("close")(fd);
  if (fd >= 0 && fd == cfault.fd) {
    cfault.fd = -1;
    errno = static_cast<int>(cfault.after);
    rc = -1;
  }
  if (fd >= 0 && fd == sfault.fd) {
    sfault.fd = -1;
    std::raise(static_cast<int>(sfault.after));
  }
  return rc;
}

ssize_t write(int fd, const void* buf, std::size_t n) {
  return faultywrite(fd, n, [&](std::size_t k) {
    return real<ssize_t (*)(int, const void*, std::size_t)>("write")(fd, buf, k);
  });
}

// SQLite writes its files at offsets.
ssize_t pwrite64(int fd, const void* buf, std::size_t n, off64_t at) {
  return faultywrite(fd, n, [&](std::size_t k) {
    return real<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64")(fd, buf, k, at);
  });
}

ssize_t writev(int fd, const iovec* iov, int count) {
  setup();
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  bool zero = false;
  ssize_t ok = writable(fd, total, zero);
  if (ok < 0) {
    errno = ENOSPC;
    return -1;
  }
  if (zero) return 0;
  // Pass only as many bytes as the faults allow.
  iovec cut[1024];
  int n = 0;
  for (std::size_t left = static_cast<std::size_t>(ok); n < count && n < 1024 && left > 0; ++n) {
    cut[n] = iov[n];
    if (cut[n].iov_len > left) cut[n].iov_len = left;
    left -= cut[n].iov_len;
  }
  ssize_t put = real<ssize_t (*)(int, const iovec*, int)>("writev")(fd, cut, n);
  wrote(fd, put);
  return put;
}

ssize_t read(int fd, void* buf, std::size_t n) {
  setup();
  ssize_t ok = allowance(rfault, fd, n);
  if (ok < 0) {
    errno = EIO;
    return -1;
  }
  ssize_t got =
      real<ssize_t (*)(int, void*, std::size_t)>("read")(fd, buf, static_cast<std::size_t>(ok));
  if (got > 0 && fd == rfault.fd) rfault.done += static_cast<std::size_t>(got);
  if (got > 0 && fd == cutfault.fd) resize(cutfault, false);
  if (got > 0 && fd == growfault.fd) resize(growfault, true);
  return got;
}

// Standard error's own writes go to /dev/full for as long as the call lasts,
// so that the stream meets a real failure and keeps it as it would.
// Standard error is buffered during a run: its titles reach the descriptor
// when the buffer is flushed before the summary. That first flush meets a
// full disk; later writes pass, so that the run can say so.
int fflush(FILE* stream) {
  using Fflush = int (*)(FILE*);
  static const Fflush realfflush = real<Fflush>("fflush");
  static bool fail = std::getenv("RCFAULT_TITLES") != nullptr;
  if (!fail || stream != stderr) return realfflush(stream);
  fail = false;
  using Open = int (*)(const char*, int, ...);
  int full = real<Open>("open")("/dev/full", O_WRONLY);
  int keep = dup(2);
  if (full < 0 || keep < 0 || dup2(full, 2) != 2) std::abort();
  int done = realfflush(stream);
  if (dup2(keep, 2) != 2) std::abort();
  real<int (*)(int)>("close")(keep);
  real<int (*)(int)>("close")(full);
  return done;
}

}  // extern "C"

// Allocations. The replacements take their memory from malloc and give it
// back with free, so that a sanitizer's checks stay in pairs.
namespace {

long newcount = 0;

long setting(const char* var) {
  const char* v = std::getenv(var);
  return v != nullptr ? std::atol(v) : 0L;
}

void* allocate(std::size_t n) {
  static const long failat = setting("RCFAULT_NEW");
  static const long failone = setting("RCFAULT_NEWONE");
  if (failat > 0 || failone > 0) ++newcount;
  if ((failat > 0 && newcount >= failat) || (failone > 0 && newcount == failone)) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

// A preloaded shim that makes one file fail, to show that failing disks and
// failing reads end in a message and status 1. Set in the environment:
//   RCFAULT_WRITE=name:N  writes to the file opened as `name` fail with
//                         ENOSPC once N bytes have gone to it
//   RCFAULT_READ=name:N   reads from the file opened as `name` fail with EIO
//                         once N bytes have come from it; it cannot be
//                         mapped, so that it is read
//   RCFAULT_SIGNAL=name:S signal S is raised as soon as the file opened as
//                         `name` has been closed
//   RCFAULT_NEW=K         the K-th allocation with operator new, counted
//                         from 1, and every one after it throw bad_alloc
//   RCFAULT_SHRINK=name:N the file opened as `name` is cut to N bytes right
//                         after a second window of it has been mapped
// Only descriptors opened under the exact name given are touched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

struct Fault {
  const char* name = nullptr;
  std::size_t after = 0;
  int fd = -1;
  std::size_t done = 0;
};

Fault wfault;
Fault rfault;
Fault sfault;  // `after` is the signal
Fault cutfault;
int smaps = 0;  // windows of the shrinking file mapped so far

void parse(const char* var, Fault& f) {
  static char buf[3][4096];
  const char* v = std::getenv(var);
  if (v == nullptr) return;
  char* b = buf[&f == &wfault ? 0 : &f == &rfault ? 1 : 2];
  std::strncpy(b, v, sizeof buf[0] - 1);
  char* colon = std::strrchr(b, ':');
  if (colon == nullptr) return;
  *colon = '\0';
  f.name = b;
  f.after = std::strtoull(colon + 1, nullptr, 10);
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  parse("RCFAULT_WRITE", wfault);
  parse("RCFAULT_READ", rfault);
  parse("RCFAULT_SIGNAL", sfault);
  parse("RCFAULT_SHRINK", cutfault);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void track(const char* path, int fd) {
  setup();
  if (fd < 0) return;
  for (Fault* f : {&wfault, &rfault, &sfault, &cutfault}) {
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

// Opens through the real call named `name` and notes the descriptor.
int opened(const char* name, const char* path, int flags, mode_t mode) {
  int fd = real<int (*)(const char*, int, ...)>(name)(path, flags, mode);
  track(path, fd);
  return fd;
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
  if (fd >= 0 && fd == sfault.fd) {
    sfault.fd = -1;
    std::raise(static_cast<int>(sfault.after));
  }
  return rc;
}

ssize_t write(int fd, const void* buf, std::size_t n) {
  setup();
  ssize_t ok = allowance(wfault, fd, n);
  if (ok < 0) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t put = real<ssize_t (*)(int, const void*, std::size_t)>("write")(
      fd, buf, static_cast<std::size_t>(ok));
  if (put > 0 && fd == wfault.fd) wfault.done += static_cast<std::size_t>(put);
  return put;
}

ssize_t writev(int fd, const iovec* iov, int count) {
  setup();
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  ssize_t ok = allowance(wfault, fd, total);
  if (ok < 0) {
    errno = ENOSPC;
    return -1;
  }
  // Pass only as many bytes as the fault allows.
  iovec cut[1024];
  int n = 0;
  for (std::size_t left = static_cast<std::size_t>(ok); n < count && n < 1024 && left > 0; ++n) {
    cut[n] = iov[n];
    if (cut[n].iov_len > left) cut[n].iov_len = left;
    left -= cut[n].iov_len;
  }
  ssize_t put = real<ssize_t (*)(int, const iovec*, int)>("writev")(fd, cut, n);
  if (put > 0 && fd == wfault.fd) wfault.done += static_cast<std::size_t>(put);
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
  return got;
}

void* mmap(void* addr, std::size_t n, int prot, int flags, int fd, off_t off) {
  using Map = void* (*)(void*, std::size_t, int, int, int, off_t);
  static Map realmap = real<Map>("mmap");
  if (fd >= 0) {
    setup();
    if (fd == rfault.fd) {
      errno = ENODEV;
      return MAP_FAILED;
    }
  }
  void* p = realmap(addr, n, prot, flags, fd, off);
  if (fd >= 0 && fd == cutfault.fd && p != MAP_FAILED && ++smaps == 2) {
    if (truncate(cutfault.name, static_cast<off_t>(cutfault.after)) != 0) std::abort();
  }
  return p;
}

}  // extern "C"

// Allocations. The replacements take their memory from malloc and give it
// back with free, so that a sanitizer's checks stay in pairs.
namespace {

long newcount = 0;

void* allocate(std::size_t n) {
  static const long failat = [] {
    const char* v = std::getenv("RCFAULT_NEW");
    return v != nullptr ? std::atol(v) : 0L;
  }();
  if (failat > 0 && ++newcount >= failat) return nullptr;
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

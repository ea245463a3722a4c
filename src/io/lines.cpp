// Line reader and buffered writer over the raw file descriptors: a mapping or
// read(2) for the input, writev(2) for the outputs, on a thread of each
// writer's own unless told not to. They report errors to their callers; what
// an error means for the run is decided above.
#include "io/lines.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace rc {

namespace {

// A piece is decided once this many bytes are at hand: 179 characters, and
// one more to tell whether a CR at the last place begins a CR LF line end.
constexpr std::size_t lookahead = maxpiece + 1;

// Whether the environment variable `name` is set to "0".
bool saysno(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "0") == 0;
}

// Starts a thread of the I/O layer's own. It takes none of the signals sent
// to the process (an interrupt, a closed pipe), which are the run's own
// thread's to handle, only those its own work may raise, such as SIGBUS on a
// mapped file that shrinks. A new thread starts with its maker's mask.
template <typename F>
std::thread quietthread(F f) {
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

// The windows of the mapped inputs, for the SIGBUS handler. A mapped file
// that shrinks takes the pages past its new end away, and touching one of
// them raises SIGBUS; the handler puts zero pages in their place, from the
// page touched to the end of the window, and marks the window, so that the
// reader can end the input there as a read error. This table is the one
// state outside a run's own: a signal handler can reach nothing else. Its
// entries are set before a window is touched and cleared after it is gone.
struct Guarded {
  std::atomic<char*> p{nullptr};
  std::atomic<std::size_t> n{0};
  std::atomic<bool> hit{false};
};
constexpr int maxslots = 8;  // two windows a reader; more readers read(2)
Guarded guarded[2 * maxslots];
std::atomic<bool> slotused[maxslots];

// The window now read (0) or the one before it (1) of the reader in `slot`.
Guarded& window(int slot, int which) {
  return guarded[static_cast<std::size_t>(slot) * 2 + static_cast<std::size_t>(which)];
}
std::size_t pagesize = 4096;  // set once, before the handler is installed

void onbus(int sig, siginfo_t* info, void* /*context*/) {
  auto* at = static_cast<char*>(info->si_addr);
  for (Guarded& g : guarded) {
    char* p = g.p.load();
    std::size_t n = g.n.load();
    if (p == nullptr || at < p || at >= p + n) continue;
    char* page = p + ((at - p) & ~(pagesize - 1));
    std::size_t left = static_cast<std::size_t>(p + n - page);
    if (::mmap(page, left, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
        MAP_FAILED) {
      break;
    }
    g.hit.store(true);
    return;
  }
  // Not a window of ours: the default action, when the access is repeated.
  ::signal(sig, SIG_DFL);
}

bool installbus() {
  pagesize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction sa {};
  sa.sa_sigaction = onbus;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(SIGBUS, &sa, nullptr) == 0;
}

int takeslot() {
  static const bool installed = installbus();
  if (!installed) return -1;
  for (int i = 0; i < maxslots; ++i) {
    bool no = false;
    if (slotused[i].compare_exchange_strong(no, true)) return i;
  }
  return -1;
}

}  // namespace

// The thread that maps the window after the one read, and unmaps the one
// the reader has let go of, so that the line loop's thread does neither. One
// request at a time, under the lock.
struct LineReader::Ahead {
  std::mutex m;
  std::condition_variable cv;
  bool want = false;  // a request is waiting or being done
  bool quit = false;
  int fd = -1;
  std::uint64_t from = 0;  // the window asked for
  std::size_t len = 0;
  void* p = MAP_FAILED;  // the window mapped, once `want` is false
  char* drop = nullptr;  // a window to unmap first
  std::size_t droplen = 0;
  std::thread t;
};

LineReader::LineReader() = default;

LineReader::LineReader(int fd, std::size_t size, Via via)
    : fd_(fd), size_(size < minbufsize ? minbufsize : size) {
  map(fd, via);
  if (!mapped()) {
    bufs_[0].reset(new char[size_]);
    bufs_[1].reset(new char[size_]);
    base_ = bufs_[0].get();
  }
}

// Maps the first window of a regular file that is not empty.
void LineReader::map(int fd, Via via) {
  if (via == Via::read || (via == Via::any && saysno("RECIPECREDIT_MAP"))) return;
  struct stat sb {};
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size <= 0) return;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at >= sb.st_size) return;
  slot_ = takeslot();
  if (slot_ < 0) return;
  hit_ = &window(slot_, 0).hit;
  std::size_t page = pagesize;
  std::size_t asked = size_;
  size_ = (size_ + page - 1) / page * page;
  if (size_ < 2 * page) size_ = 2 * page;
  off_ = static_cast<std::uint64_t>(at) / page * page;
  pos_ = end_ = static_cast<std::size_t>(static_cast<std::uint64_t>(at) - off_);
  base_ = nullptr;
  if (via == Via::any && !saysno("RECIPECREDIT_THREADS")) {
    ahead_ = std::make_unique<Ahead>();
    ahead_->fd = fd;
    Ahead* a = ahead_.get();
    try {
      a->t = quietthread([a] {
        std::unique_lock lock(a->m);
        for (;;) {
          a->cv.wait(lock, [a] { return a->want || a->quit; });
          if (a->quit) return;
          lock.unlock();
          if (a->drop != nullptr) ::munmap(a->drop, a->droplen);
          void* p = a->len == 0 ? MAP_FAILED
                                : ::mmap(nullptr, a->len, PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                                         a->fd, static_cast<off_t>(a->from));
          lock.lock();
          a->drop = nullptr;
          a->p = p;
          a->want = false;
          a->cv.notify_all();
        }
      });
    } catch (...) {
      ahead_.reset();  // no thread to be had: map in this one
    }
  }
  if (!fillmap()) {
    if (err_ == 0 && !drained_) {
      // Not mappable after all: read it.
      stopahead();
      slotused[slot_].store(false);
      slot_ = -1;
      hit_ = nullptr;
      size_ = asked;
      pos_ = end_ = 0;
    }
  }
}

LineReader::LineReader(LineReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      size_(o.size_),
      base_(std::exchange(o.base_, nullptr)),
      pos_(o.pos_),
      end_(o.end_),
      drained_(o.drained_),
      err_(o.err_),
      bufs_{std::move(o.bufs_[0]), std::move(o.bufs_[1])},
      cur_(o.cur_),
      slot_(std::exchange(o.slot_, -1)),
      hit_(std::exchange(o.hit_, nullptr)),
      off_(o.off_),
      maplen_{std::exchange(o.maplen_[0], 0), std::exchange(o.maplen_[1], 0)},
      checked_(o.checked_),
      ahead_(std::move(o.ahead_)) {}

LineReader& LineReader::operator=(LineReader&& o) noexcept {
  if (this != &o) {
    close();
    unmap();
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    base_ = std::exchange(o.base_, nullptr);
    pos_ = o.pos_;
    end_ = o.end_;
    drained_ = o.drained_;
    err_ = o.err_;
    bufs_[0] = std::move(o.bufs_[0]);
    bufs_[1] = std::move(o.bufs_[1]);
    cur_ = o.cur_;
    slot_ = std::exchange(o.slot_, -1);
    hit_ = std::exchange(o.hit_, nullptr);
    off_ = o.off_;
    maplen_[0] = std::exchange(o.maplen_[0], 0);
    maplen_[1] = std::exchange(o.maplen_[1], 0);
    checked_ = o.checked_;
    ahead_ = std::move(o.ahead_);
  }
  return *this;
}

LineReader::~LineReader() {
  close();
  unmap();
}

// Ends the thread that maps ahead, and unmaps what it mapped.
void LineReader::stopahead() {
  if (!ahead_) return;
  {
    std::unique_lock lock(ahead_->m);
    ahead_->cv.wait(lock, [this] { return !ahead_->want; });
    ahead_->quit = true;
    ahead_->cv.notify_all();
  }
  ahead_->t.join();
  if (ahead_->p != MAP_FAILED) ::munmap(ahead_->p, ahead_->len);
  ahead_.reset();
}

// Lets go of both windows and of the slot.
void LineReader::unmap() {
  stopahead();
  if (slot_ < 0) return;
  for (int w = 0; w < 2; ++w) {
    Guarded& g = window(slot_, w);
    char* p = g.p.exchange(nullptr);
    if (p != nullptr) ::munmap(p, maplen_[w]);
    g.n.store(0);
    g.hit.store(false);
    maplen_[w] = 0;
  }
  slotused[slot_].store(false);
  slot_ = -1;
  hit_ = nullptr;
  base_ = nullptr;
}

int LineReader::close() {
  stopahead();  // it maps from the descriptor
  if (fd_ < 0) return 0;
  int rc = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return rc;
}

bool LineReader::fill() {
  if (drained_ || fd_ < 0) return end_ > pos_;
  return mapped() ? fillmap() : fillread();
}

// Tops up the buffer until a whole piece can be decided or the input is
// drained. Past the middle of the buffer, the unread bytes move to the front
// of the other buffer first (willmove() tells when); a fill that moved any
// byte always yields a new piece.
bool LineReader::fillread() {
  if (end_ - pos_ < lookahead && pos_ >= size_ / 2) {
    cur_ = 1 - cur_;
    char* to = bufs_[cur_].get();
    std::memcpy(to, base_ + pos_, end_ - pos_);
    base_ = to;
    end_ -= pos_;
    pos_ = 0;
  }
  char* buf = bufs_[cur_].get();
  while (end_ - pos_ < lookahead) {
    ssize_t got = ::read(fd_, buf + end_, size_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got < 0) err_ = errno;
      drained_ = true;
      break;
    }
  }
  return end_ > pos_;
}

// Maps the next window: from the page that holds the first unread byte, as
// far as the file goes now, so that a file that grows is followed. The window
// before stays mapped; the one before that goes.
bool LineReader::fillmap() {
  struct stat sb {};
  if (::fstat(fd_, &sb) != 0) {
    err_ = errno;
    drained_ = true;
    return end_ > pos_;
  }
  auto size = static_cast<std::uint64_t>(sb.st_size);
  std::uint64_t have = off_ + end_;
  if (size < have) {
    // Shrunk under a window already mapped: what is left of it is read.
    end_ = size > off_ + pos_ ? static_cast<std::size_t>(size - off_) : pos_;
    err_ = EIO;
    drained_ = true;
    return end_ > pos_;
  }
  if (size == have) {
    drained_ = true;
    return end_ > pos_;
  }
  std::uint64_t from = (off_ + pos_) / pagesize * pagesize;
  std::uint64_t len64 = size - from < size_ ? size - from : size_;
  auto len = static_cast<std::size_t>(len64);
  bool shrunk = false;
  void* p = take(from, len, shrunk);
  if (p == MAP_FAILED) {
    if (base_ == nullptr) return false;  // the first window: read instead
    err_ = errno;
    drained_ = true;
    return end_ > pos_;
  }
  Guarded& old = window(slot_, 1);
  Guarded& now = window(slot_, 0);
  char* drop = old.p.exchange(nullptr);
  std::size_t droplen = maplen_[1];
  old.n.store(now.n.load());
  old.hit.store(now.hit.load());
  old.p.store(now.p.load());
  maplen_[1] = maplen_[0];
  now.hit.store(false);
  now.n.store(len);
  now.p.store(static_cast<char*>(p));
  maplen_[0] = len;
  pos_ = static_cast<std::size_t>(off_ + pos_ - from);
  off_ = from;
  base_ = static_cast<const char*>(p);
  end_ = len;
  askahead(size, drop, droplen);
  if (shrunk) {
    // The file has shrunk under the window mapped ahead: it ends here, and
    // in failure, as when it shrinks under the window read.
    err_ = EIO;
    drained_ = true;
  }
  return end_ > pos_;
}

// The window at `from` of `len` bytes: the one mapped ahead when it is that
// one, else one mapped now. `shrunk` tells that the window mapped ahead
// reached past what is now the end of the file.
void* LineReader::take(std::uint64_t from, std::size_t len, bool& shrunk) {
  if (ahead_) {
    std::unique_lock lock(ahead_->m);
    ahead_->cv.wait(lock, [this] { return !ahead_->want; });
    void* p = std::exchange(ahead_->p, MAP_FAILED);
    if (p != MAP_FAILED) {
      if (ahead_->from == from && ahead_->len == len) return p;
      // The file has changed its size since.
      shrunk = ahead_->from == from && ahead_->len > len;
      ::munmap(p, ahead_->len);
    }
  }
  return ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, static_cast<off_t>(from));
}

// Asks for the window after the one just taken, which begins at the page
// the last piece of this one will be in, and lets go of `drop`. Without the
// thread, `drop` goes now and the kernel is asked to read ahead.
void LineReader::askahead(std::uint64_t size, char* drop, std::size_t droplen) {
  std::uint64_t next = off_ + end_ - pagesize;
  bool more = off_ + end_ < size && end_ > pagesize;
  if (!ahead_) {
    if (drop != nullptr) ::munmap(drop, droplen);
    if (more) {
      ::posix_fadvise(fd_, static_cast<off_t>(off_ + end_), static_cast<off_t>(size_),
                      POSIX_FADV_WILLNEED);
    }
    return;
  }
  std::lock_guard lock(ahead_->m);
  ahead_->drop = drop;
  ahead_->droplen = droplen;
  if (more) {
    ahead_->from = next;
    ahead_->len = static_cast<std::size_t>(size - next < size_ ? size - next : size_);
  } else {
    ahead_->len = 0;
  }
  if (more || drop != nullptr) {
    ahead_->want = true;
    ahead_->cv.notify_all();
  }
}

// Whether the file has shrunk under the window now read; if so, the input
// ends at the new end of the file, or where the reader is if that is past it.
bool LineReader::shrank() {
  if (!mapped() || !window(slot_, 0).hit.load()) return false;
  struct stat sb {};
  std::uint64_t size = ::fstat(fd_, &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
  std::uint64_t stop = size < off_ + end_ ? size : off_ + end_;
  end_ = stop > off_ + pos_ ? static_cast<std::size_t>(stop - off_) : pos_;
  err_ = EIO;
  drained_ = true;
  window(slot_, 0).hit.store(false);
  return true;
}

// Whether the `n` bytes after the last piece reach past the end of the file;
// if so, the input ends at the end of the file.
bool LineReader::pastend(std::size_t n) {
  std::uint64_t page = (off_ + pos_ + n - 1) / pagesize;
  if (page == checked_) return false;
  checked_ = page;
  struct stat sb {};
  std::uint64_t size = ::fstat(fd_, &sb) == 0 ? static_cast<std::uint64_t>(sb.st_size) : 0;
  if (off_ + pos_ + n <= size) return false;
  end_ = size > off_ + pos_ ? static_cast<std::size_t>(size - off_) : pos_;
  err_ = EIO;
  drained_ = true;
  return true;
}

bool LineReader::next(Line& out) {
  if (end_ - pos_ < lookahead && !fill()) return false;
  const char* p = base_ + pos_;
  std::size_t avail = end_ - pos_;
  std::size_t span = avail < lookahead ? avail : lookahead;
  const void* lf = std::memchr(p, '\n', span);
  if (cut()) {
    // The bytes looked at may have been past the end: look again at what is
    // left of them.
    if (end_ == pos_) return false;
    avail = end_ - pos_;
    span = avail < lookahead ? avail : lookahead;
    lf = std::memchr(p, '\n', span);
  }
  Line got{p, avail < maxpiece ? avail : maxpiece, Eol::none};
  if (lf != nullptr) {
    auto i = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
    // At 179 characters without a CR before the LF, the LF comes next.
    if (i < maxpiece || p[i - 1] == '\r') got = endedline(p, i);
  }
  if (got.eol == Eol::none && got.n > 0 && p[got.n - 1] == '\0' && mapped() && pastend(got.n)) {
    // A file cut in the middle of a page reads as zeros up to the end of
    // that page, without SIGBUS, and zeros hold no line end: a piece that
    // ends in a zero may be such bytes, and is checked against the file
    // (once a page, so that a file of zeros is not checked at every piece).
    if (end_ == pos_) return false;
    got = Line{p, end_ - pos_ < got.n ? end_ - pos_ : got.n, Eol::none};
  }
  pos_ += got.raw().size();
  out = got;
  return true;
}

// The writer's thread and what it shares with the writer: one batch at a
// time, handed over under the lock.
struct Writer::Behind {
  std::mutex m;
  std::condition_variable cv;
  Batch job;
  bool busy = false;  // `job` is being written
  bool quit = false;
  std::atomic<int> err{0};
  std::thread t;
};

namespace {

// Writes `n` parts in order with as few calls as it can. Returns 0 or the
// errno of the first failure; the parts are used up either way.
template <class Part>
int writeparts(int fd, Part* parts, std::size_t n) {
  constexpr std::size_t most = 512;
  std::size_t first = 0;
  while (first < n) {
    iovec iov[most];
    std::size_t k = n - first < most ? n - first : most;
    for (std::size_t i = 0; i < k; ++i) {
      iov[i].iov_base = const_cast<char*>(parts[first + i].p);
      iov[i].iov_len = parts[first + i].n;
    }
    ssize_t put = ::writev(fd, iov, static_cast<int>(k));
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing and names no error would loop for ever.
    if (put <= 0) return put < 0 ? errno : EIO;
    // Drop what was written; a short write leaves the rest of a part.
    auto done = static_cast<std::size_t>(put);
    while (first < n && done >= parts[first].n) done -= parts[first++].n;
    if (first < n) {
      parts[first].p += done;
      parts[first].n -= done;
    }
  }
  return 0;
}

}  // namespace

void Writer::Batch::alloc() {
  parts.reset(new Part[maxparts]);
  store.reset(new char[storesize]);
}

Writer::Writer() = default;

Writer::Writer(int fd) : Writer(fd, !saysno("RECIPECREDIT_THREADS")) {}

Writer::Writer(int fd, bool behind) : fd_(fd) {
  cur_.alloc();
  if (!behind) return;
  behind_ = std::make_unique<Behind>();
  behind_->job.alloc();
  Behind* b = behind_.get();
  try {
    b->t = quietthread([b, fd] {
      std::unique_lock lock(b->m);
      for (;;) {
        b->cv.wait(lock, [b] { return b->busy || b->quit; });
        if (!b->busy) return;
        lock.unlock();
        // After a failure the rest of the file is dropped, as when writing
        // in the caller's thread.
        if (b->err.load(std::memory_order_relaxed) == 0) {
          if (int e = writeparts(fd, b->job.parts.get(), b->job.nparts); e != 0) b->err.store(e);
        }
        lock.lock();
        b->job.nparts = 0;
        b->job.stored = 0;
        b->busy = false;
        b->cv.notify_all();
      }
    });
  } catch (...) {
    behind_.reset();  // no thread to be had: write in this one
  }
}

Writer::Writer(Writer&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      cur_(std::move(o.cur_)),
      behind_(std::move(o.behind_)),
      err_(o.err_),
      known_(o.known_) {
  o.cur_.nparts = 0;
  o.cur_.stored = 0;
}

Writer& Writer::operator=(Writer&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    cur_ = std::move(o.cur_);
    o.cur_.nparts = 0;
    o.cur_.stored = 0;
    behind_ = std::move(o.behind_);
    err_ = o.err_;
    known_ = o.known_;
  }
  return *this;
}

Writer::~Writer() {
  close();
}

void Writer::queue(const char* p, std::size_t n) {
  if (n == 0) return;
  if (cur_.nparts > 0) {
    Part& last = cur_.parts[cur_.nparts - 1];
    if (last.p + last.n == p) {
      last.n += n;
      return;
    }
  }
  if (cur_.nparts == maxparts) settle();
  cur_.parts[cur_.nparts++] = Part{p, n};
}

void Writer::lendnew(std::string_view bytes) {
  if (fd_ < 0 || err_ != 0) return;
  queue(bytes.data(), bytes.size());
}

void Writer::put(std::string_view bytes) {
  if (fd_ < 0 || err_ != 0 || bytes.empty()) return;
  // Settle first when the store or the list of parts is full, so that the
  // store is never reused under a part still queued.
  if (bytes.size() > storesize - cur_.stored || cur_.nparts == maxparts) settle();
  if (bytes.size() > storesize) {
    // Too big for the store: written at once, from where it is, after
    // everything before it.
    wait();
    if (err_ == 0) {
      Part whole{bytes.data(), bytes.size()};
      err_ = writeparts(fd_, &whole, 1);
    }
    return;
  }
  std::memcpy(cur_.store.get() + cur_.stored, bytes.data(), bytes.size());
  queue(cur_.store.get() + cur_.stored, bytes.size());
  cur_.stored += bytes.size();
}

void Writer::puttext(std::string_view text, Eol eol) {
  std::string_view end = eolbytes(eol == Eol::none ? Eol::lf : eol);
  while (!text.empty()) {
    std::size_t cut = text.find('\n');
    if (cut == std::string_view::npos) {
      put(text);
      return;
    }
    put(text.substr(0, cut));
    put(end);
    text.remove_prefix(cut + 1);
  }
}

// Waits until the thread has written every batch handed to it.
void Writer::wait() {
  if (!behind_) return;
  std::unique_lock lock(behind_->m);
  behind_->cv.wait(lock, [this] { return !behind_->busy; });
  if (err_ == 0) err_ = behind_->err.load();
}

bool Writer::drain() {
  settle();
  wait();
  known_ = err_;
  return err_ == 0;
}

void Writer::settle() {
  if (fd_ < 0) return;
  if (cur_.nparts == 0) {
    // Nothing new, but the batch handed on last may still be written from
    // bytes the caller is about to let go of.
    wait();
    known_ = err_;
    cur_.stored = 0;
    return;
  }
  if (!behind_) {
    known_ = err_;
    if (err_ == 0) err_ = writeparts(fd_, cur_.parts.get(), cur_.nparts);
  } else {
    std::unique_lock lock(behind_->m);
    behind_->cv.wait(lock, [this] { return !behind_->busy; });
    if (err_ == 0) err_ = behind_->err.load();
    known_ = err_;
    if (err_ == 0) {
      std::swap(cur_, behind_->job);
      behind_->busy = true;
      behind_->cv.notify_all();
    }
  }
  cur_.nparts = 0;
  cur_.stored = 0;
}

// Ends the thread once it has written everything.
void Writer::stop() {
  if (!behind_) return;
  {
    std::lock_guard lock(behind_->m);
    behind_->quit = true;
    behind_->cv.notify_all();
  }
  behind_->t.join();
  if (err_ == 0) err_ = behind_->err.load();
  behind_.reset();
}

int Writer::close() {
  if (fd_ < 0) return err_;
  settle();
  stop();
  if (::close(fd_) != 0 && err_ == 0) err_ = errno;
  fd_ = -1;
  known_ = err_;
  return err_;
}

}  // namespace rc

// The writer: writev(2) for the outputs, on a thread of each writer's own
// unless told not to. It reports errors to its caller; what an error means
// for the run is decided above.
#include "io/writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "io/threads.h"

namespace rc {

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

// Parts shorter than this are gathered: copied one after another into the
// batch's stage and written as one.
constexpr std::size_t gatherbelow = 256;

// Writes every byte of the `k` iovecs at `iov`, again after a short write.
// Returns 0 or the errno of the first failure.
int writeall(int fd, iovec* iov, std::size_t k) {
  while (k > 0) {
    ssize_t put = ::writev(fd, iov, static_cast<int>(k));
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing and names no error would loop for ever.
    if (put <= 0) return put < 0 ? errno : EIO;
    // Drop what was written; a short write leaves the rest of a part.
    auto done = static_cast<std::size_t>(put);
    while (k > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --k;
    }
    if (k > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
  return 0;
}

// Writes `n` parts in order with as few calls as it can: parts under
// `gatherbelow` bytes that follow each other are copied into `stage` (of
// `room` bytes; none when null) and go out as one. Returns 0 or the errno of
// the first failure; the parts are used up either way.
template <class Part>
int writeparts(int fd, const Part* parts, std::size_t n, char* stage, std::size_t room) {
  constexpr std::size_t most = 512;
  std::size_t first = 0;
  while (first < n) {
    iovec iov[most];
    std::size_t k = 0;
    std::size_t staged = 0;
    while (first < n && k < most) {
      const Part& part = parts[first];
      if (stage == nullptr || part.n >= gatherbelow || room - staged < part.n) {
        // Too big to gather, or the stage is full: a stage in use goes out
        // first, with the parts before it.
        if (part.n < gatherbelow && stage != nullptr && staged > 0) break;
        iov[k++] = iovec{const_cast<char*>(part.p), part.n};
        ++first;
        continue;
      }
      char* from = stage + staged;
      while (first < n && parts[first].n < gatherbelow && room - staged >= parts[first].n) {
        std::memcpy(stage + staged, parts[first].p, parts[first].n);
        staged += parts[first].n;
        ++first;
      }
      iov[k++] = iovec{from, static_cast<std::size_t>(stage + staged - from)};
    }
    if (int e = writeall(fd, iov, k); e != 0) return e;
  }
  return 0;
}

}  // namespace

void Writer::Batch::alloc() {
  parts.reset(new Part[maxparts]);
  store.reset(new char[storesize]);
  stage.reset(new char[stagesize]);
}

Writer::Writer() = default;

Writer::Writer(int fd) : Writer(fd, !threadsoff()) {}

Writer::Writer(int fd, bool behind) {
  open(fd, behind);
}

void Writer::open(int fd, bool behind) {
  fd_ = fd;
  cur_.alloc();  // the one batch a writer cannot do without
  if (behind) startbehind();
}

// Starts the thread that writes behind, with a batch of its own. When either
// cannot be had, this writer writes in the caller's thread: the same bytes,
// the same errors, at the same settles.
void Writer::startbehind() {
  try {
    auto b = std::make_unique<Behind>();
    b->job.alloc();
    Behind* raw = b.get();
    int fd = fd_;
    b->t = quietthread([raw, fd] {
      servejobs(*raw, [raw, fd] {
        // After a failure the rest of the file is dropped, as when writing
        // in the caller's thread.
        if (raw->err.load(std::memory_order_relaxed) == 0) {
          if (int e = writeparts(fd, raw->job.parts.get(), raw->job.nparts, raw->job.stage.get(),
                                 stagesize);
              e != 0) {
            raw->err.store(e);
          }
        }
        raw->job.nparts = 0;
        raw->job.stored = 0;
      });
    });
    behind_ = std::move(b);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
}

Writer::~Writer() {
  close();
}

void Writer::queue(const char* p, std::size_t n) {
  if (n == 0 || extendlast(p, n)) return;
  if (cur_.nparts == maxparts) settle();
  cur_.parts[cur_.nparts++] = Part{p, n};
}

void Writer::lendnew(std::string_view bytes) {
  if (fd_ < 0 || known_ != 0) return;
  queue(bytes.data(), bytes.size());
}

// The rest of put(): nothing to do, or a settle first, or bytes too many for
// the store.
void Writer::putelse(std::string_view bytes) {
  if (fd_ < 0 || known_ != 0 || bytes.empty()) return;
  // Settle first when the store or the list of parts is full, so that the
  // store is never reused under a part still queued.
  if (bytes.size() > storesize - cur_.stored || cur_.nparts == maxparts) settle();
  if (bytes.size() > storesize) {
    // Too big for the store: written at once, from where it is, after
    // everything before it.
    wait();
    if (err_ == 0) {
      Part whole{bytes.data(), bytes.size()};
      err_ = writeparts(fd_, &whole, 1, nullptr, 0);
    }
    return;
  }
  std::memcpy(cur_.store.get() + cur_.stored, bytes.data(), bytes.size());
  queue(cur_.store.get() + cur_.stored, bytes.size());
  cur_.stored += bytes.size();
}

void Writer::puttextcrlf(std::string_view text) {
  std::string_view end = eolbytes(Eol::crlf);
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
    if (err_ == 0) {
      err_ = writeparts(fd_, cur_.parts.get(), cur_.nparts, cur_.stage.get(), stagesize);
    }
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
  endthread(*behind_);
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

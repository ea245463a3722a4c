// The line reader: read(2) into buffers taken in turn, the next one read
// ahead on a thread of the reader's own for a regular file, and pieces of at
// most 179 characters cut from them. It reports errors to its caller; what
// an error means for the run is decided above.
#include "io/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// A piece is decided once this many bytes are at hand: 179 characters, and
// one more to tell whether a CR at the last place begins a CR LF line end.
constexpr std::size_t lookahead = maxpiece + 1;

// What one fill of a buffer read.
struct Filled {
  std::size_t got = 0;
  bool ended = false;  // a read found the end of the input, or failed
  int err = 0;         // the errno of a failed read
};

// Reads into `to` until `len` bytes are there or the input ends.
Filled fillfrom(int fd, char* to, std::size_t len) {
  Filled f;
  while (f.got < len) {
    ssize_t n = ::read(fd, to + f.got, len - f.got);
    if (n > 0) {
      f.got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      f.ended = true;
      if (n < 0) f.err = errno;
      break;
    }
  }
  return f;
}

}  // namespace

// The thread that fills the next buffer while the reader cuts pieces from
// this one, and what it shares with the reader: one fill at a time, asked
// for and taken under the lock.
struct LineReader::Ahead {
  std::mutex m;
  std::condition_variable cv;
  bool busy = false;  // a fill is asked for and not done yet
  bool quit = false;
  char* to = nullptr;
  std::size_t len = 0;
  Filled done;
  std::thread t;
};

LineReader::LineReader() = default;

LineReader::LineReader(int fd, std::size_t size) : LineReader(fd, size, !threadsoff()) {}

LineReader::LineReader(int fd, std::size_t size, bool ahead) {
  open(fd, size, ahead);
}

void LineReader::open(int fd, std::size_t size, bool ahead) {
  fd_ = fd;
  size_ = size < minbufsize ? minbufsize : size;
  struct stat sb {};
  regular_ = ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
  // A regular file's buffers have room in front for what is left unread of
  // the buffer before.
  std::size_t room = regular_ ? lookahead + size_ : size_;
  bufs_[0].reset(new char[room]);
  bufs_[1].reset(new char[room]);
  base_ = bufs_[0].get();
  if (!regular_) return;
  opened_ = static_cast<std::uint64_t>(sb.st_size);
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  from_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  pos_ = end_ = lookahead;
  if (!ahead) return;
  // Without the thread or its buffer the file is read in this thread: the
  // same bytes in each buffer, a little later.
  try {
    bufs_[2].reset(new char[room]);
    auto a = std::make_unique<Ahead>();
    Ahead* raw = a.get();
    a->t = quietthread(
        [raw, fd] { servejobs(*raw, [raw, fd] { raw->done = fillfrom(fd, raw->to, raw->len); }); });
    ahead_ = std::move(a);
    nbufs_ = 3;
  } catch (const std::bad_alloc&) {
    bufs_[2].reset();
  } catch (const std::system_error&) {
    bufs_[2].reset();
  }
}

LineReader::~LineReader() {
  close();
}

// Ends the thread once its fill, if any, is done.
void LineReader::stopahead() {
  if (!ahead_) return;
  endthread(*ahead_);
  ahead_.reset();
}

int LineReader::close() {
  stopahead();  // it reads from the descriptor
  if (fd_ < 0) return 0;
  int rc = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return rc;
}

// At the end of a regular file: a file now shorter than what was read of it,
// or than it was when opened, has been cut while it was read, and what was
// read of it is all there is. That ends as a read error, never as a whole
// input. A file that gave its size as 0 when opened (as those of /proc and
// /sys do) tells nothing by its size: it is read to its end.
void LineReader::checkend() {
  if (err_ != 0 || opened_ == 0) return;
  struct stat sb {};
  if (::fstat(fd_, &sb) != 0) {
    err_ = errno;
    return;
  }
  auto size = static_cast<std::uint64_t>(sb.st_size);
  if (size < from_ + got_ || size < opened_) err_ = EIO;
}

// Asks the thread to fill the buffer at `to`.
void LineReader::ask(char* to) {
  if (!ahead_) return;
  std::lock_guard lock(ahead_->m);
  ahead_->to = to;
  ahead_->len = size_;
  ahead_->busy = true;
  ahead_->cv.notify_all();
}

// Fills the buffer at `to`: takes what the thread read into it, or reads it
// now. The end of the input, or a failed read, drains the reader.
void LineReader::take(char* to) {
  Filled f;
  if (ahead_) {
    std::unique_lock lock(ahead_->m);
    ahead_->cv.wait(lock, [this] { return !ahead_->busy; });
    f = ahead_->done;
  } else {
    f = fillfrom(fd_, to, size_);
  }
  end_ += f.got;
  got_ += f.got;
  if (f.ended) {
    drained_ = true;
    err_ = f.err;
    checkend();
  }
}

// A regular file: when fewer bytes than a piece needs are left, they move in
// front of the next buffer, which is filled behind them (willmove() tells
// when); the buffer after it, let go of by the writers at the settle just
// made, is then asked for.
bool LineReader::fill() {
  if (!regular_) return fillsome();
  if (drained_ || fd_ < 0) return end_ > pos_;
  if (!started_) {
    started_ = true;
    ask(bufs_[0].get() + lookahead);
  } else {
    cur_ = (cur_ + 1) % nbufs_;
    char* to = bufs_[cur_].get();
    std::size_t left = end_ - pos_;
    std::memcpy(to + lookahead - left, base_ + pos_, left);
    base_ = to;
    pos_ = lookahead - left;
    end_ = lookahead;
  }
  take(bufs_[cur_].get() + lookahead);
  if (!drained_) ask(bufs_[(cur_ + 1) % nbufs_].get() + lookahead);
  return end_ > pos_;
}

// Anything but a regular file: tops up the buffer until a whole piece can
// be decided or the input is drained. Past the middle of the buffer, the
// unread bytes move to the front of the other buffer first (willmove() tells
// when); a fill that moved any byte always yields a new piece.
bool LineReader::fillsome() {
  started_ = true;
  if (drained_ || fd_ < 0) return end_ > pos_;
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

// Before the reader moves to its other buffer, the writers let go of what
// they were lent from it; once the credited file has failed, the input ends.
bool LineReader::settled() {
  if (willmove()) {
    if (lentwhole_ != nullptr) lentwhole_->settle();
    if (lentother_ != nullptr) lentother_->settle();
  }
  return lentwhole_ == nullptr || !lentwhole_->failed();
}

bool LineReader::more() {
  if (end_ > pos_) return true;
  return settled() && fill();
}

bool LineReader::next(Line& out) {
  if (!settled()) return false;
  if (end_ - pos_ < lookahead && !fill()) return false;
  out = cutpiece(base_ + pos_, end_ - pos_);
  pos_ += out.raw().size();
  return true;
}

}  // namespace rc

// The line reader: read(2) into two buffers taken in turn, pieces of at most
// 179 characters cut from them. It reports errors to its caller; what an
// error means for the run is decided above.
#include "io/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace rc {

namespace {

// A piece is decided once this many bytes are at hand: 179 characters, and
// one more to tell whether a CR at the last place begins a CR LF line end.
constexpr std::size_t lookahead = maxpiece + 1;

}  // namespace

LineReader::LineReader() = default;

LineReader::LineReader(int fd, std::size_t size)
    : fd_(fd), size_(size < minbufsize ? minbufsize : size) {
  bufs_[0].reset(new char[size_]);
  bufs_[1].reset(new char[size_]);
  base_ = bufs_[0].get();
  struct stat sb {};
  if (::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
    regular_ = true;
    opened_ = static_cast<std::uint64_t>(sb.st_size);
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    from_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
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
      regular_(o.regular_),
      from_(o.from_),
      opened_(o.opened_),
      got_(o.got_),
      whole_(std::exchange(o.whole_, nullptr)),
      other_(std::exchange(o.other_, nullptr)) {}

LineReader& LineReader::operator=(LineReader&& o) noexcept {
  if (this != &o) {
    close();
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
    regular_ = o.regular_;
    from_ = o.from_;
    opened_ = o.opened_;
    got_ = o.got_;
    whole_ = std::exchange(o.whole_, nullptr);
    other_ = std::exchange(o.other_, nullptr);
  }
  return *this;
}

LineReader::~LineReader() {
  close();
}

int LineReader::close() {
  if (fd_ < 0) return 0;
  int rc = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return rc;
}

// At the end of a regular file: a file now shorter than what was read of it,
// or than it was when opened, has been cut while it was read, and what was
// read of it is all there is. That ends as a read error, never as a whole
// input.
void LineReader::checkend() {
  if (!regular_ || err_ != 0) return;
  struct stat sb {};
  if (::fstat(fd_, &sb) != 0) {
    err_ = errno;
    return;
  }
  auto size = static_cast<std::uint64_t>(sb.st_size);
  if (size < from_ + got_ || size < opened_) err_ = EIO;
}

// Tops up the buffer until a whole piece can be decided or the input is
// drained. Past the middle of the buffer, the unread bytes move to the front
// of the other buffer first (willmove() tells when); a fill that moved any
// byte always yields a new piece.
bool LineReader::fill() {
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
      got_ += static_cast<std::uint64_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (got < 0) {
        err_ = errno;
      } else {
        checkend();
      }
      drained_ = true;
      break;
    }
  }
  return end_ > pos_;
}

bool LineReader::next(Line& out) {
  if (willmove()) {
    if (whole_ != nullptr) whole_->settle();
    if (other_ != nullptr) other_->settle();
  }
  if (whole_ != nullptr && whole_->failed()) return false;
  if (end_ - pos_ < lookahead && !fill()) return false;
  const char* p = base_ + pos_;
  std::size_t avail = end_ - pos_;
  std::size_t span = avail < lookahead ? avail : lookahead;
  const void* lf = std::memchr(p, '\n', span);
  Line got{p, avail < maxpiece ? avail : maxpiece, Eol::none};
  if (lf != nullptr) {
    auto i = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
    // At 179 characters without a CR before the LF, the LF comes next.
    if (i < maxpiece || p[i - 1] == '\r') got = endedline(p, i);
  }
  pos_ += got.raw().size();
  out = got;
  return true;
}

}  // namespace rc

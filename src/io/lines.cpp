// Line reader and buffered writer over read(2) and write(2). They report
// errors to their callers; what an error means for the run is decided above.
#include "io/lines.h"

#include <sys/uio.h>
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

LineReader::LineReader(int fd, std::size_t size)
    : fd_(fd), size_(size < minbufsize ? minbufsize : size), buf_(new char[size_]) {}

LineReader::LineReader(LineReader&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      size_(o.size_),
      buf_(std::move(o.buf_)),
      pos_(o.pos_),
      end_(o.end_),
      drained_(o.drained_),
      err_(o.err_) {}

LineReader& LineReader::operator=(LineReader&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    buf_ = std::move(o.buf_);
    pos_ = o.pos_;
    end_ = o.end_;
    drained_ = o.drained_;
    err_ = o.err_;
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

// Tops up the buffer until a whole piece can be decided or the input is
// drained. Past the middle of the buffer, the unread bytes move to the front
// first (willmove() tells when); that may overwrite earlier pieces, and a fill
// that moved any byte always yields a new piece.
bool LineReader::fill() {
  if (drained_ || fd_ < 0) return end_ > pos_;
  if (end_ - pos_ < lookahead && pos_ >= size_ / 2) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ - pos_ < lookahead) {
    ssize_t got = ::read(fd_, buf_.get() + end_, size_ - end_);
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

bool LineReader::next(Line& out) {
  if (end_ - pos_ < lookahead && !fill()) return false;
  const char* p = buf_.get() + pos_;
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

Writer::Writer(int fd) : fd_(fd), parts_(new Part[maxparts]), store_(new char[storesize]) {}

Writer::Writer(Writer&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      parts_(std::move(o.parts_)),
      store_(std::move(o.store_)),
      nparts_(std::exchange(o.nparts_, 0)),
      stored_(std::exchange(o.stored_, 0)),
      err_(o.err_) {}

Writer& Writer::operator=(Writer&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
    parts_ = std::move(o.parts_);
    store_ = std::move(o.store_);
    nparts_ = std::exchange(o.nparts_, 0);
    stored_ = std::exchange(o.stored_, 0);
    err_ = o.err_;
  }
  return *this;
}

Writer::~Writer() {
  close();
}

void Writer::queue(const char* p, std::size_t n) {
  if (n == 0) return;
  if (nparts_ > 0) {
    Part& last = parts_[nparts_ - 1];
    if (last.p + last.n == p) {
      last.n += n;
      return;
    }
  }
  if (nparts_ == maxparts) settle();
  parts_[nparts_++] = Part{p, n};
}

void Writer::lend(std::string_view bytes) {
  if (fd_ < 0 || err_ != 0) return;
  queue(bytes.data(), bytes.size());
}

void Writer::put(std::string_view bytes) {
  if (fd_ < 0 || err_ != 0 || bytes.empty()) return;
  // Settle first when the store or the list of parts is full, so that the
  // store is never reused under a part still queued.
  if (bytes.size() > storesize - stored_ || nparts_ == maxparts) settle();
  if (bytes.size() > storesize) {
    queue(bytes.data(), bytes.size());  // too big for the store: lent and written at once
    settle();
    return;
  }
  std::memcpy(store_.get() + stored_, bytes.data(), bytes.size());
  queue(store_.get() + stored_, bytes.size());
  stored_ += bytes.size();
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

void Writer::settle() {
  std::size_t first = 0;
  while (first < nparts_ && err_ == 0) {
    iovec iov[maxparts];
    std::size_t n = nparts_ - first;
    for (std::size_t i = 0; i < n; ++i) {
      iov[i].iov_base = const_cast<char*>(parts_[first + i].p);
      iov[i].iov_len = parts_[first + i].n;
    }
    ssize_t put = ::writev(fd_, iov, static_cast<int>(n));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing and names no error would loop for ever.
      err_ = put < 0 ? errno : EIO;
      break;
    }
    // Drop what was written; a short write leaves the rest of a part.
    auto done = static_cast<std::size_t>(put);
    while (first < nparts_ && done >= parts_[first].n) done -= parts_[first++].n;
    if (first < nparts_) {
      parts_[first].p += done;
      parts_[first].n -= done;
    }
  }
  nparts_ = 0;
  stored_ = 0;
}

int Writer::close() {
  if (fd_ < 0) return err_;
  settle();
  if (::close(fd_) != 0 && err_ == 0) err_ = errno;
  fd_ = -1;
  return err_;
}

}  // namespace rc

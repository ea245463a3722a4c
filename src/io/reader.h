// The reader of the I/O layer: pieces of input lines, read with read(2) into
// buffers of its own and lent from there to the writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/lines.h"
#include "io/writer.h"

namespace rc {

// Reads pieces of lines from a file descriptor, so that memory stays the same
// whatever the size of the input, into buffers of its own, and a piece points
// into the buffer it was read into. A regular file is read a whole buffer at
// a time, the next one ahead on a thread of the reader's own while this one
// is cut into pieces (three buffers taken in turn), or in the caller's
// thread (two); either way each buffer holds the same bytes. Anything else
// (a pipe, a terminal) is read as it comes, into two buffers taken in turn.
// The bytes of a piece stay where they are until the reader has moved on
// twice (see willmove()).
//
// A regular file that turns out at the end of the input to be shorter than
// what was read of it, or than it was when it was opened, has shrunk while
// it was read: the input ends as a read error (EIO), every byte read before
// kept. A file that grows while it is read is read to the end it has when
// that end is reached.
class LineReader {
 public:
  // A large buffer means few system calls; it is the bulk of the memory.
  static constexpr std::size_t bufsize = std::size_t{1024} * 1024;
  // The smallest buffer that works: room for two pieces and their lookahead.
  static constexpr std::size_t minbufsize = 512;

  LineReader();
  // Reads `fd` through buffers of `size` bytes (at least minbufsize); tests
  // use small ones to cross many edges. A regular file is read ahead unless
  // the environment's RECIPECREDIT_THREADS=0 says not, or `ahead` is false;
  // when the thread or its buffer cannot be had, it is read without.
  explicit LineReader(int fd, std::size_t size = bufsize);
  LineReader(int fd, std::size_t size, bool ahead);
  // Makes a reader made empty read `fd`, as the constructors do.
  void open(int fd, std::size_t size, bool ahead);
  // A reader stays where it was made: the pieces it hands out point into it.
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The writers that are lent the bytes of this reader's pieces. Before the
  // reader moves to its other buffer it settles both, so that nothing they
  // hold is overwritten under them. Once `whole` has failed the input ends
  // there, without an error of its own: nothing more read could reach it.
  // A failure of `other` alone lets the reading go on. Both must outlive
  // the reading; either may be told again.
  void lendto(Writer& whole, Writer& other) {
    lentwhole_ = &whole;
    lentother_ = &other;
  }

  // Reads the next piece into `out`. Returns false at the end of the input,
  // on a read error or once the writer lent to as `whole` has failed, and
  // leaves `out` and the bytes it points at untouched. Earlier pieces stay
  // valid too, unless willmove() was true before the call.
  bool next(Line& out);
  // Whether a piece is left to read, without reading it. It may fill the
  // buffer as next() does, settling the writers first as next() does.
  bool more();

  // Whether the next call may move to the other buffer. The bytes of earlier
  // pieces stay valid through that move, and until the next call after
  // willmove() is true again: whoever holds such bytes must let go of them,
  // or hand them on to be done with before that second move. The writers
  // told of by lendto() are settled by next() itself.
  bool willmove() const {
    return started_ && !drained_ && end_ - pos_ <= maxpiece && (regular_ || pos_ >= size_ / 2);
  }

  // Whether the next pieces, as long as they take no more than `ahead` bytes
  // of rest() in all, each find more than a piece buffered when read: their
  // reads then neither fill the buffer nor settle the writers (see
  // willmove()), and a caller may take them from rest() itself, as next()
  // would hand them out, and skip() them.
  bool steady(std::size_t ahead) const { return end_ - pos_ > ahead + maxpiece; }
  // The piece next() would hand out once the pieces before it have taken
  // `ahead` bytes of rest(), cut as next() cuts it; only while steady(ahead),
  // when more than a piece is there: the cut looks no further.
  Line piece(std::size_t ahead) const { return cutpiece(base_ + pos_ + ahead, maxpiece + 1); }

  // The bytes buffered after the last piece, not read yet. A caller may take
  // whole lines from them itself and then skip() them; they stay valid as
  // pieces do.
  std::string_view rest() const { return {base_ + pos_, end_ - pos_}; }
  void skip(std::size_t n) { pos_ += n; }

  // The errno of a failed read, or 0.
  int error() const { return err_; }
  // Closes the descriptor; returns the errno of a failed close, or 0.
  int close();

 private:
  struct Ahead;
  bool settled();
  bool fill();
  bool fillsome();
  void take(char* to);
  void ask(char* to);
  void stopahead();
  void checkend();

  int fd_ = -1;
  std::size_t size_ = 0;
  const char* base_ = nullptr;  // the buffer pieces come from
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool started_ = false;  // the first bytes have been asked for
  bool drained_ = false;  // the end of the input or an error has been met
  int err_ = 0;
  // Three buffers with the thread, two without. With whole buffers, the
  // first lookahead bytes of each are room for the unread bytes of the one
  // before, and its reads go after them.
  std::unique_ptr<char[]> bufs_[3];
  int nbufs_ = 2;
  int cur_ = 0;
  bool regular_ = false;  // a regular file, read a whole buffer at a time
  // A regular file: where it was read from, its size when opened, and how
  // much of it has been read, to tell at its end whether it has shrunk.
  std::uint64_t from_ = 0;
  std::uint64_t opened_ = 0;
  std::uint64_t got_ = 0;
  Writer* lentwhole_ = nullptr;
  Writer* lentother_ = nullptr;
  std::unique_ptr<Ahead> ahead_;  // the thread that reads the next buffer
};

}  // namespace rc

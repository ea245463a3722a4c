// The thin I/O layer: a line reader and a buffered writer over the raw file
// descriptors. Buffering and line ends live here and nowhere else.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace rc {

// How a piece read from the input ended. A CR directly followed by LF is one
// line end; the routines above see either kind as the single character LF.
enum class Eol : std::uint8_t { none, lf, crlf };

// Returns the bytes that end a line of the given kind.
constexpr std::string_view eolbytes(Eol e) {
  return e == Eol::crlf ? std::string_view("\r\n", 2)
         : e == Eol::lf ? std::string_view("\n", 1)
                        : std::string_view();
}

// One piece of an input line, as a view into the reader's buffer. It stays
// valid until the next successful read.
struct Line {
  const char* p = nullptr;
  std::size_t n = 0;  // bytes before the line end
  Eol eol = Eol::none;
  // The piece goes on a line begun by the piece before it, which had no line
  // end: a line longer than one piece is read as several.
  bool midline = false;
  // Where the piece stands in the input: its first byte's offset, and the
  // physical line it is on, counted from 1 as a text editor counts them.
  std::uint64_t offset = 0;
  std::uint64_t lineno = 0;

  bool beginsline() const { return !midline; }

  // The text before the line end.
  std::string_view body() const { return {p, n}; }
  // The bytes exactly as read, line end included.
  std::string_view raw() const { return {p, n + eolbytes(eol).size()}; }
  // The length with the line end counted as one character.
  std::size_t size() const { return n + (eol == Eol::none ? 0 : 1); }
  // The character at logical position i; the line end reads as '\n'.
  // Past the end it reads as 0, like the terminator of a text buffer.
  unsigned char at(std::size_t i) const {
    if (i < n) return static_cast<unsigned char>(p[i]);
    return (i == n && eol != Eol::none) ? '\n' : 0;
  }
};

// The line at `p` whose LF is at `lf`: a CR right before the LF belongs to
// the line end.
inline Line endedline(const char* p, std::size_t lf) {
  return lf > 0 && p[lf - 1] == '\r' ? Line{p, lf - 1, Eol::crlf} : Line{p, lf, Eol::lf};
}

// The longest piece, its line end counted as one character. A longer line is
// read as several pieces.
inline constexpr std::size_t maxpiece = 179;

// Reads pieces of lines from a file descriptor, so that memory stays the same
// whatever the size of the input. A regular file is mapped, a window at a
// time, and its pieces point into the mapping; a thread of the reader's own
// maps the next window while this one is read. Anything else (a pipe, a
// terminal, a file that cannot be mapped) is read with read(2) into two
// buffers taken in turn. Either way the bytes of a piece stay where they are
// until the reader has moved on twice (see willmove()).
//
// A mapped file that shrinks under the reader ends the input as a read
// error: every byte before the new end is still read, and error() is EIO.
class LineReader {
 public:
  // A large buffer or window means few system calls and page-table updates;
  // it is the bulk of the memory.
  static constexpr std::size_t bufsize = std::size_t{1024} * 1024;
  // The smallest buffer that works: room for two pieces and their lookahead.
  static constexpr std::size_t minbufsize = 512;

  // `any`: a regular file is mapped, and the next window is mapped ahead on
  // a thread of the reader's own unless RECIPECREDIT_THREADS=0; `map`: the
  // same without the thread; `read`: read(2) whatever the file.
  enum class Via : std::uint8_t { any, map, read };

  LineReader();
  // Reads `fd` through a buffer or window of `size` bytes (at least
  // minbufsize; a window is at least two pages); tests use small ones to
  // cross many edges. Unless asked for `map`, the environment's
  // RECIPECREDIT_MAP=0 turns mapping off too.
  explicit LineReader(int fd, std::size_t size = bufsize, Via via = Via::any);
  LineReader(LineReader&&) noexcept;
  LineReader& operator=(LineReader&&) noexcept;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Reads the next piece into `out`. Returns false at the end of the input or
  // on a read error, and leaves `out` and the bytes it points at untouched.
  // Earlier pieces stay valid too, unless willmove() was true before the call.
  bool next(Line& out);
  // Whether a piece is left to read, without reading it; it may fill the
  // buffer as next() does, so willmove() holds for it too.
  bool more() { return end_ > pos_ || fill(); }

  // Whether the next call may move to another buffer or window. The bytes of
  // earlier pieces stay valid through that move, and until the next call
  // after willmove() is true again: whoever holds such bytes must let go of
  // them, or hand them on to be done with before that second move.
  bool willmove() const {
    return !drained_ && end_ - pos_ <= maxpiece && (mapped() || pos_ >= size_ / 2);
  }

  // The bytes buffered after the last piece, not read yet. A caller may take
  // whole lines from them itself and then skip() them; they stay valid as
  // pieces do. Bytes of a mapped file may turn out to lie past the end of a
  // file that shrank once they have been looked at: cut() tells whether that
  // was found, and then cuts rest() to what is left.
  std::string_view rest() const { return {base_ + pos_, end_ - pos_}; }
  bool cut() { return hit_ != nullptr && hit_->load(std::memory_order_relaxed) && shrank(); }
  void skip(std::size_t n) { pos_ += n; }

  // The errno of a failed read, or 0.
  int error() const { return err_; }
  // Closes the descriptor; returns the errno of a failed close, or 0.
  int close();
  bool isopen() const { return fd_ >= 0; }
  // Whether the input is read from a mapping.
  bool mapped() const { return slot_ >= 0; }

 private:
  bool fill();
  bool fillread();
  bool fillmap();
  void map(int fd, Via via);
  void unmap();
  bool shrank();
  bool pastend(std::size_t n);
  void* take(std::uint64_t from, std::size_t len, bool& shrunk);
  void askahead(std::uint64_t size, char* drop, std::size_t droplen);
  void stopahead();

  int fd_ = -1;
  std::size_t size_ = 0;
  const char* base_ = nullptr;  // the buffer or window pieces come from
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool drained_ = false;  // the end of the input or an error has been met
  int err_ = 0;
  // Read(2): two buffers, taken in turn.
  std::unique_ptr<char[]> bufs_[2];
  int cur_ = 0;
  // Mapping: the window of the file at `off_`, and the one before it.
  int slot_ = -1;  // the windows' place in the table the SIGBUS handler reads
  // Set by the SIGBUS handler when the window now read has lost pages.
  const std::atomic<bool>* hit_ = nullptr;
  std::uint64_t off_ = 0;
  std::size_t maplen_[2] = {0, 0};
  // The page of the file in which a piece ending in a zero was last checked
  // against the end of the file.
  std::uint64_t checked_ = ~std::uint64_t{0};
  struct Ahead;
  std::unique_ptr<Ahead> ahead_;  // the thread that maps the next window
};

// Writes a file through writev(2). Lines copied from the input are not copied
// again: they are lent, and the writer keeps only where they are until it
// settles, merging runs that follow each other in memory. The program's own
// texts are copied into a small store of the writer's own. The first failure
// is kept; later writes are dropped, since the file is lost already and the
// run must end in failure.
//
// Behind: a thread of the writer's own writes each settled batch while the
// caller goes on; the next settle() waits for it first. Lent bytes must then
// stay put until the settle() after the one that took them (which the
// reader's windows and buffers do). The bytes written, their order, the
// errno reported and what failed() tells are the same either way.
class Writer {
 public:
  Writer();
  // Writes behind unless the environment's RECIPECREDIT_THREADS=0 says not.
  explicit Writer(int fd);
  Writer(int fd, bool behind);
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  // Queues bytes that stay where they are until the next settle() (behind:
  // the one after). Most lines follow the part queued last in memory, and
  // only lengthen it.
  void lend(std::string_view bytes) {
    if (cur_.nparts > 0 && err_ == 0) {
      Part& last = cur_.parts[cur_.nparts - 1];
      if (last.p + last.n == bytes.data()) {
        last.n += bytes.size();
        return;
      }
    }
    lendnew(bytes);
  }
  // Copies bytes into the writer's own store.
  void put(std::string_view bytes);
  // Writes a text of the system's own, turning each '\n' in it into `eol`.
  void puttext(std::string_view text, Eol eol);
  // Writes out everything queued (behind: hands it on), so that bytes lent
  // before the previous settle() may change.
  void settle();

  // Whether a write to this file has failed, as known at the last settle():
  // a failure of what that settle() wrote (or, behind, handed on) shows at
  // the settle() after it, in either way of writing, so that a caller that
  // stops on it stops at the same place with or without the thread.
  bool failed() const { return known_ != 0; }
  // Writes out everything queued and waits until it is written. Returns
  // whether every byte so far has reached the file.
  bool drain();
  // Settles, waits for every write and closes; returns the first errno met on
  // this file, or 0.
  int close();
  bool isopen() const { return fd_ >= 0; }

 private:
  static constexpr std::size_t maxparts = 4096;
  static constexpr std::size_t storesize = std::size_t{64} * 1024;

  struct Part {
    const char* p;
    std::size_t n;
  };
  // What one settle() writes: the parts, and the store some of them are in.
  struct Batch {
    std::unique_ptr<Part[]> parts;
    std::unique_ptr<char[]> store;
    std::size_t nparts = 0;
    std::size_t stored = 0;
    void alloc();
  };
  struct Behind;

  void queue(const char* p, std::size_t n);
  void lendnew(std::string_view bytes);
  void wait();
  void stop();

  int fd_ = -1;
  Batch cur_;
  std::unique_ptr<Behind> behind_;
  int err_ = 0;    // the first failure met so far
  int known_ = 0;  // the first failure of what was written before the last settle()
};

}  // namespace rc

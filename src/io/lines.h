// The thin I/O layer: a line reader and a buffered writer over the raw file
// descriptors. Buffering and line ends live here and nowhere else.
#pragma once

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

// Reads pieces of lines from a file descriptor through one large buffer, so
// that memory stays the same whatever the size of the input.
class LineReader {
 public:
  // A large buffer means few system calls; it is the bulk of the memory.
  static constexpr std::size_t bufsize = std::size_t{1024} * 1024;
  // The smallest buffer that works: room for two pieces and their lookahead.
  static constexpr std::size_t minbufsize = 512;

  LineReader() = default;
  // Reads `fd` through a buffer of `size` bytes (at least minbufsize); tests
  // use small ones to cross many buffer edges.
  explicit LineReader(int fd, std::size_t size = bufsize);
  LineReader(LineReader&&) noexcept;
  LineReader& operator=(LineReader&&) noexcept;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Reads the next piece into `out`. Returns false at the end of the input or
  // on a read error, and leaves `out` and the bytes it points at untouched.
  // Earlier pieces stay valid too, unless willmove() was true before the call.
  bool next(Line& out);

  // Whether the next call may reuse the buffer and so overwrite the bytes of
  // earlier pieces; whoever still holds such bytes must let go of them first.
  bool willmove() const { return !drained_ && end_ - pos_ <= maxpiece && pos_ >= size_ / 2; }

  // The bytes buffered after the last piece, not read yet. A caller may take
  // whole lines from them itself and then skip() them; they stay valid as
  // pieces do.
  std::string_view rest() const { return {buf_.get() + pos_, end_ - pos_}; }
  void skip(std::size_t n) { pos_ += n; }

  // The errno of a failed read, or 0.
  int error() const { return err_; }
  // Closes the descriptor; returns the errno of a failed close, or 0.
  int close();
  bool isopen() const { return fd_ >= 0; }

 private:
  bool fill();

  int fd_ = -1;
  std::size_t size_ = 0;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool drained_ = false;  // read(2) has reported the end or an error
  int err_ = 0;
};

// Writes a file through writev(2). Lines copied from the input are not copied
// again: they are lent, and the writer keeps only where they are until it
// settles, merging runs that follow each other in memory. The program's own
// texts are copied into a small store of the writer's own. The first failure
// is kept; later writes are dropped, since the file is lost already and the
// run must end in failure.
class Writer {
 public:
  Writer() = default;
  explicit Writer(int fd);
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  // Queues bytes that stay where they are until the next settle().
  void lend(std::string_view bytes);
  // Copies bytes into the writer's own store.
  void put(std::string_view bytes);
  // Writes a text of the system's own, turning each '\n' in it into `eol`.
  void puttext(std::string_view text, Eol eol);
  // Writes out everything queued, so that lent bytes may change.
  void settle();

  // Whether a write to this file has failed, as far as the writer knows yet.
  bool failed() const { return err_ != 0; }
  // Settles and closes; returns the first errno met on this file, or 0.
  int close();
  bool isopen() const { return fd_ >= 0; }

 private:
  static constexpr std::size_t maxparts = 512;
  static constexpr std::size_t storesize = std::size_t{64} * 1024;

  void queue(const char* p, std::size_t n);

  int fd_ = -1;
  struct Part {
    const char* p;
    std::size_t n;
  };
  std::unique_ptr<Part[]> parts_;
  std::unique_ptr<char[]> store_;
  std::size_t nparts_ = 0;
  std::size_t stored_ = 0;
  int err_ = 0;
};

}  // namespace rc

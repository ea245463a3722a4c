// What the reader and the writers of the I/O layer share: a piece of an
// input line and the kinds of line end. Buffering and line ends live in this
// layer and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The bytes the cut of a piece looks at, of the `avail` there: a piece and
// one more, enough to tell whether a CR at its last place begins a CR LF
// line end.
constexpr std::size_t piecespan(std::size_t avail) {
  return avail < maxpiece + 1 ? avail : maxpiece + 1;
}

// The piece that begins at `p`, of the `avail` bytes there (all there are, or
// at least one more than a piece), whose first LF is at `lf`, or none within
// piecespan(avail) when `lf` is that or more: its line, when that ends within
// 179 characters, its LF counted as one; else 179 characters without a line
// end, or what is left at the end of the input.
inline Line cutpieceat(const char* p, std::size_t avail, std::size_t lf) {
  std::size_t span = piecespan(avail);
  // At 179 characters without a CR before the LF, the LF comes next.
  if (lf < span && (lf < maxpiece || p[lf - 1] == '\r')) return endedline(p, lf);
  return Line{p, span < maxpiece ? span : maxpiece, Eol::none};
}

// The same, the LF looked for here.
inline Line cutpiece(const char* p, std::size_t avail) {
  std::size_t span = piecespan(avail);
  const void* lf = std::memchr(p, '\n', span);
  return cutpieceat(
      p, avail, lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : span);
}

}  // namespace rc

// The index's fields taken from a recipe's lines and its credit: which line
// gives the title, the value of a title, categories or yield line, kept to
// the field limit, and the posting date read from a date.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/needle.h"

namespace rc {

// A blank of the index's rules: a space or a tab, whatever the locale
// (std::isblank asks the locale).
constexpr bool isspaceortab(char c) {
  return c == ' ' || c == '\t';
}

// A text without the blanks at either end.
constexpr std::string_view trimblanks(std::string_view s) {
  while (!s.empty() && isspaceortab(s.front())) s.remove_prefix(1);
  while (!s.empty() && isspaceortab(s.back())) s.remove_suffix(1);
  return s;
}

// The title a line gives, the one rule of -t and of the index alike: a line
// that holds "TITLE" anywhere, its letters in any case, and a colon gives
// the text after its first colon, as it stands; any other line gives none.
// It is asked of every recipe line with -t, so it is here to be inlined.
inline constexpr Needle titleword("TITLE", true);
inline std::optional<std::string_view> titletext(std::string_view line) {
  if (!titleword.in(line)) return std::nullopt;
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return line.substr(colon + 1);
}

// The most input bytes of a title, yield or categories value the index
// holds, counted after the blanks at either end of the value.
inline constexpr std::size_t fieldcap = 4096;

// The value of a field line, the text after its colon, handed in any
// pieces: it keeps what the field limit may need of it, whatever its length.
class FieldValue {
 public:
  void clear();
  void add(std::string_view piece);
  // The value with the blanks at either end dropped, cut after its last
  // whole character within fieldcap bytes. A character is a valid UTF-8
  // sequence, or else one byte. The value holds no line end: a CR in it is
  // the line's own.
  std::string_view text() const;
  // The categories of the value, split at commas, blanks at either end
  // dropped, empty ones left out: those that end within the first fieldcap
  // bytes of the value.
  void categories(std::vector<std::string>& out) const;

 private:
  // The value's bytes from its first non-blank one on, as many as the limit
  // may look at: a character that begins within it is at most four bytes.
  static constexpr std::size_t keep = fieldcap + 3;
  std::array<char, keep> kept_{};
  std::size_t seen_ = 0;  // bytes of the value from its first non-blank one
  // The length of the value: up to its last byte that is no blank.
  std::size_t last_ = 0;
};

// The day a date names, as "YYYY-MM-DD": the date begins with a month (two
// digits, 01 to 12), '-' or '/', a day of that month and year (two digits),
// the same separator, and a year of four digits or of two (80 to 99 are
// 19YY, 00 to 79 20YY), with no further digit after it; anything after that
// (a time) does not count. Otherwise none.
std::optional<std::array<char, 10>> posted(std::string_view date);

}  // namespace rc

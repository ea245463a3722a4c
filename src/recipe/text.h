// Small searches over the text of a line, shared by the recipe routines.
#pragma once

#include <string_view>

#include "io/lines.h"

namespace rc {

// Whether `hay` holds `needle`, case as written. The library search looks for
// the needle's first byte with memchr before it compares anything else.
inline bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Upper-cases the letters a to z only; every other byte stays as it is.
constexpr char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// The position of the first place where `hay`, upper-cased, holds `needle`,
// which is upper case already; npos when there is none.
inline std::size_t findupper(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && upper(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Whether `hay`, upper-cased, begins with `needle`.
inline bool startsupper(std::string_view hay, std::string_view needle) {
  return hay.size() >= needle.size() && findupper(hay.substr(0, needle.size()), needle) == 0;
}

// Whether the first character of the line is 0 or above 127, as the splice
// and the header scan test it. A line that holds only its line end begins
// with '\n'.
inline bool oddfirst(const Line& line) {
  unsigned char c = line.at(0);
  return c == 0 || c > 127;
}

}  // namespace rc

// Small searches over the text of a line, shared by the recipe routines.
// They are on the path of every line, so they look at as few bytes as they
// can.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/lines.h"
#include "run/recipecredit.h"

namespace rc {

// A short text to look for, with a table that tells for each byte value at
// which places of the text it stands. Any place where the text occurs covers
// exactly one of every m-th byte of the line (m the text's length), so only
// those bytes are looked at, and a match is tried only where such a byte
// belongs to the text. Case is as written, or, for a text of upper-case
// letters made with `anycase`, any.
class Needle {
 public:
  consteval explicit Needle(std::string_view text, bool anycase = false)
      : text_(text), anycase_(anycase) {
    for (std::size_t k = 0; k < text.size(); ++k) {
      auto c = static_cast<unsigned char>(text[k]);
      places_[c] |= 1u << k;
      if (anycase) places_[c | 0x20u] |= 1u << k;
    }
  }

  bool in(std::string_view hay) const {
    const std::size_t m = text_.size();
    for (std::size_t p = m - 1; p < hay.size(); p += m) {
      for (std::uint32_t mask = places_[static_cast<unsigned char>(hay[p])]; mask != 0;
           mask &= mask - 1) {
        std::size_t start = p - static_cast<std::size_t>(std::countr_zero(mask));
        if (start + m <= hay.size() && matchat(hay.data() + start)) return true;
      }
    }
    return false;
  }

 private:
  bool matchat(const char* p) const {
    if (!anycase_) return p[0] == text_[0] && std::memcmp(p, text_.data(), text_.size()) == 0;
    // Clearing bit 5 turns only 'a' to 'z' into 'A' to 'Z' among the bytes
    // that can equal an upper-case letter so.
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if ((static_cast<unsigned char>(p[i]) & 0xDFu) != static_cast<unsigned char>(text_[i])) {
        return false;
      }
    }
    return true;
  }

  std::string_view text_;
  bool anycase_;
  std::array<std::uint32_t, 256> places_{};  // texts of up to 32 characters
};

// Whether `hay` holds `needle`, case as written.
inline bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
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

// The first places where `hay`, upper-cased, holds "MASTER" and "MEAL", in
// one pass: both begin with an M, and clearing bit 5 of a byte turns a to z
// into A to Z and leaves no other byte equal to a capital letter.
struct MasterMeal {
  std::size_t master = std::string_view::npos;
  std::size_t meal = std::string_view::npos;
};

inline MasterMeal findmastermeal(std::string_view hay) {
  auto is = [&hay](std::size_t at, std::string_view word) {
    if (at + word.size() > hay.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
      if ((static_cast<unsigned char>(hay[at + k]) & 0xDFu) !=
          static_cast<unsigned char>(word[k])) {
        return false;
      }
    }
    return true;
  };
  MasterMeal found;
  for (std::size_t i = 0; i < hay.size(); ++i) {
    if ((static_cast<unsigned char>(hay[i]) & 0xDFu) != 'M') continue;
    if (found.master == std::string_view::npos && is(i + 1, "ASTER")) found.master = i;
    if (found.meal == std::string_view::npos && is(i + 1, "EAL")) found.meal = i;
    if (found.master != std::string_view::npos && found.meal != std::string_view::npos) break;
  }
  return found;
}

// Whether the first character of the line is 0 or above 127, as the splice
// and the header scan test it. A line that holds only its line end begins
// with '\n'.
inline bool oddfirst(const Line& line) {
  unsigned char c = line.at(0);
  return c == 0 || c > 127;
}

}  // namespace rc

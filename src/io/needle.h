// A short text looked for in a line, fast: the recipe routines' markers and
// the index's title rule search with it. It knows nothing of what it finds.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

  // Where the text first occurs in `hay`, or npos. Each occurrence covers
  // one looked-at byte, and a later occurrence never covers an earlier one;
  // of the places a byte may stand at, the highest gives the earliest start.
  std::size_t find(std::string_view hay) const {
    const std::size_t m = text_.size();
    for (std::size_t p = m - 1; p < hay.size(); p += m) {
      std::uint32_t mask = places_[static_cast<unsigned char>(hay[p])];
      while (mask != 0) {
        auto place = static_cast<std::size_t>(31 - std::countl_zero(mask));
        std::size_t start = p - place;
        if (start + m <= hay.size() && matchat(hay.data() + start)) return start;
        mask &= ~(1u << place);
      }
    }
    return std::string_view::npos;
  }

  bool in(std::string_view hay) const { return find(hay) != std::string_view::npos; }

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

}  // namespace rc

// Small searches over the text of a line, shared by the recipe routines.
// They are on the path of every line, so they look at as few bytes as they
// can.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/lines.h"
#include "io/needle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rc {

// Sixteen bytes, compared all at once: a comparison sets all the bits of
// each byte where it holds.
using Bytes16 = char __attribute__((vector_size(16)));

// The top bits of the sixteen bytes, byte i to bit i, the portable way. Each
// half of the vector as a 64-bit word: the multiplication gathers the top
// bit of each of its eight bytes into its top byte. That takes two
// multiplications where a loop over the bytes would take sixteen steps.
inline std::uint64_t topbits(Bytes16 v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t half[2];
    std::memcpy(half, &v, sizeof half);
    constexpr std::uint64_t tops = 0x8080808080808080ULL;
    constexpr std::uint64_t gather = 0x0002040810204081ULL;
    return (((half[0] & tops) * gather) >> 56) | ((((half[1] & tops) * gather) >> 56) << 8);
  } else {
    std::uint64_t m = 0;
    for (unsigned i = 0; i < sizeof(Bytes16); ++i) {
      m |= static_cast<std::uint64_t>(static_cast<unsigned char>(v[i]) >> 7) << i;
    }
    return m;
  }
}

// The same with the processor's own instruction, where it has one.
inline std::uint64_t fasttopbits(Bytes16 v) {
#if defined(__SSE2__)
  return static_cast<std::uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
#else
  return topbits(v);
#endif
}

// Upper-cases the letters a to z only; every other byte stays as it is.
constexpr char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Whether `hay` holds `needle`, case as written.
inline bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Whether `text` begins as a start line must: with five dashes, or with five
// M's in any case (`| 0x20` makes only 'M' and 'm' an 'm'). A shorter text
// does not.
inline bool beginsfive(std::string_view text) {
  if (text.size() < 5) return false;
  std::uint32_t four;
  std::memcpy(&four, text.data(), sizeof four);
  auto fifth = static_cast<std::uint32_t>(static_cast<unsigned char>(text[4]));
  constexpr std::uint32_t dashes = 0x2d2d2d2du;  // "----", whichever the byte order
  constexpr std::uint32_t ms = 0x6d6d6d6du;      // "mmmm"
  return (four == dashes && fifth == '-') || ((four | 0x20202020u) == ms && (fifth | 0x20u) == 'm');
}

// Whether a byte is above 127: no ASCII character, but a frame-drawing
// character of the captures' code page, or a part of a UTF-8 character.
constexpr bool highbyte(char c) {
  return static_cast<unsigned char>(c) > 127;
}

// Whether the first character of the line is 0 or above 127, as the splice
// and the header scan test it. A line that holds only its line end begins
// with '\n'.
inline bool beginsoddbyte(const Line& line) {
  auto c = static_cast<char>(line.at(0));
  return c == 0 || highbyte(c);
}

}  // namespace rc

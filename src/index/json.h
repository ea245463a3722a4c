// The index's texts: every byte of the input made UTF-8, JSON strings, and
// numbers in decimal, the last two written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rc {

// Turns bytes into UTF-8: what is valid UTF-8 already stays, and every other
// byte is taken as code page 437, the code page of the captures.
std::string asutf8(std::string_view bytes);

// The bytes of the character at the start of `s`, which is not empty: a
// valid UTF-8 sequence, or else one byte.
std::size_t charlength(std::string_view s);

// The most bytes `putjson` writes for `n` bytes: a control byte becomes six
// ("\u001b"), a byte of code page 437 at most three, and two quotes.
constexpr std::size_t jsonroom(std::size_t n) {
  return 6 * n + 2;
}

// Writes `bytes`, made UTF-8 as asutf8 makes them, as a JSON string at `at`,
// which has jsonroom(bytes.size()) bytes of room; returns where it ends.
char* putjson(char* at, std::string_view bytes);

// Appends `bytes`, made UTF-8, as a JSON string.
void appendjson(std::string& out, std::string_view bytes);

// The most digits of a 64-bit number.
inline constexpr std::size_t decimalroom = 20;

// Writes `v` in decimal at `at`, which has decimalroom bytes of room;
// returns where it ends.
char* putdecimal(char* at, std::uint64_t v);

}  // namespace rc

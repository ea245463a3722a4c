// The index's texts: the input's bytes made UTF-8, JSON strings and decimal
// numbers.
#include "index/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace rc {

namespace {

// Code page 437's characters for the bytes 128 to 255.
constexpr std::array<char16_t, 128> cp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The length of the valid UTF-8 sequence at the start of `s` that encodes a
// character above 127 (no overlong form, no surrogate, nothing past
// U+10FFFF), or 0.
std::size_t utf8seqat(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // gives 0 and not a read past it.
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  // The lead bytes C0 and C1 could only begin overlong forms, so they fall through to 0, as do
  // stray continuation bytes and those from F5 up.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Writes the UTF-8 bytes of `u`, a character of code page 437 above 127
// (two or three bytes), at `at`; returns where they end.
char* pututf8(char* at, char16_t u) {
  if (u < 0x800) {
    *at++ = static_cast<char>(0xC0 | (u >> 6));
  } else {
    *at++ = static_cast<char>(0xE0 | (u >> 12));
    *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  }
  *at++ = static_cast<char>(0x80 | (u & 0x3F));
  return at;
}

// Writes the character at `p`, before `end`, as a JSON string holds it, made
// UTF-8: a quote, a backslash and a control byte escaped, a valid UTF-8
// sequence as it is, any other byte above 127 as code page 437. Returns
// where the next character begins.
const char* putone(char*& at, const char* p, const char* end) {
  static constexpr char hex[] = "0123456789abcdef";
  auto c = static_cast<unsigned char>(*p);
  if (c >= 0x80) {
    std::size_t n = utf8seqat(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (n == 0) {
      at = pututf8(at, cp437[c - 0x80]);
      return p + 1;
    }
    std::memcpy(at, p, n);
    at += n;
    return p + n;
  }
  if (c == '"' || c == '\\') {
    at[0] = '\\';
    at[1] = static_cast<char>(c);
    at += 2;
  } else if (c < 0x20) {
    char named = c == '\n'   ? 'n'
                 : c == '\r' ? 'r'
                 : c == '\t' ? 't'
                 : c == '\b' ? 'b'
                 : c == '\f' ? 'f'
                             : 0;
    *at++ = '\\';
    if (named != 0) {
      *at++ = named;
    } else {
      std::memcpy(at, "u00", 3);
      at[3] = hex[c >> 4];
      at[4] = hex[c & 15];
      at += 5;
    }
  } else {
    *at++ = static_cast<char>(c);
  }
  return p + 1;
}

// Eight bytes in a word: whether none of them is a control byte, a quote, a
// backslash or above 127, so that a JSON string holds them as they are.
constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t highs = 0x8080808080808080;
constexpr bool plainword(std::uint64_t w) {
  // No byte is above 127 when no high bit is set in `w`; then a byte's high
  // bit is set in a difference only where the byte was below what is taken
  // from it (under 0x20, or made zero by the XOR with a quote or a
  // backslash), or a borrow from such a byte below it reached it.
  std::uint64_t found =
      w | (w - ones * 0x20) | ((w ^ (ones * '"')) - ones) | ((w ^ (ones * '\\')) - ones);
  return (found & highs) == 0;
}

std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The last bytes of a text of eight bytes or more, from `p` on, fewer than
// eight: when the eight that end the text need nothing done, the ones of
// them already taken were written as they are, and are written again with
// the rest in one word.
void puttail(char*& at, const char*& p, const char* end) {
  if (p == end || !plainword(word(end - 8))) return;
  std::size_t rest = static_cast<std::size_t>(end - p);
  std::memcpy(at - (8 - rest), end - 8, 8);
  at += rest;
  p = end;
}

// The rest of a JSON string from `p` on, where a byte that needs something
// done is near: a word at a time while they need nothing done, a character
// at a time through a word that does (its last may reach into the next
// word). The text is `wide` when it has at least eight bytes.
[[gnu::noinline]] char* putrest(char* at, const char* p, const char* end, bool wide) {
  while (end - p >= 8) {
    std::uint64_t w = word(p);
    if (plainword(w)) {
      std::memcpy(at, &w, sizeof w);
      at += sizeof w;
      p += sizeof w;
      continue;
    }
    for (const char* stop = p + sizeof w; p < stop;) p = putone(at, p, end);
  }
  if (wide) puttail(at, p, end);
  while (p < end) p = putone(at, p, end);
  return at;
}

// Two decimal digits of each number below 100.
constexpr std::array<char, 200> digitpairs = [] {
  std::array<char, 200> d{};
  for (std::size_t i = 0; i < 100; ++i) {
    d[2 * i] = static_cast<char>('0' + i / 10);
    d[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return d;
}();

// The powers of ten below 2^64.
constexpr std::size_t npowers = 20;
constexpr std::array<std::uint64_t, npowers> powersoften = [] {
  std::array<std::uint64_t, npowers> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < npowers; ++i) p[i] = p[i - 1] * 10;
  return p;
}();

}  // namespace

// The text must not be empty. The result is at least 1 even for a malformed byte, so a caller that
// steps by it always moves on.
std::size_t charlength(std::string_view s) {
  std::size_t n = static_cast<unsigned char>(s[0]) < 0x80 ? 1 : utf8seqat(s);
  return n == 0 ? 1 : n;
}

std::string asutf8(std::string_view bytes) {
  std::string out;
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(bytes);
    return out;
  }
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto c = static_cast<unsigned char>(bytes[0]);
    std::size_t n = c < 0x80 ? 1 : utf8seqat(bytes);
    if (n == 0) {
      char u[3];
      out.append(u, pututf8(u, cp437[c - 0x80]));
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

char* putjson(char* at, std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  std::size_t n = bytes.size();
  *at++ = '"';
  // Most texts need nothing done: they are looked at a word at a time, and
  // written as they are until a word that holds a byte to be done something
  // to; from there the rest is written as it needs.
  if (n >= 8) {
    while (end - p >= 8 && plainword(word(p))) {
      std::memcpy(at, p, 8);
      at += 8;
      p += 8;
    }
    if (end - p < 8) puttail(at, p, end);
  } else if (n >= 4) {
    // Fewer than eight bytes are looked at in one word of them all, some
    // twice (or below, the rest spaces).
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, end - 4, sizeof tail);
    if (plainword(head | std::uint64_t{tail} << 32)) {
      std::memcpy(at, &head, sizeof head);
      std::memcpy(at + n - 4, &tail, sizeof tail);
      at += n;
      p = end;
    }
  } else if (n > 0) {
    auto first = static_cast<unsigned char>(p[0]);
    auto middle = static_cast<unsigned char>(p[n / 2]);
    auto last = static_cast<unsigned char>(p[n - 1]);
    std::uint64_t w =
        (ones * ' ') << 24 | std::uint64_t{last} << 16 | std::uint64_t{middle} << 8 | first;
    if (plainword(w)) {
      at[0] = p[0];
      at[n / 2] = p[n / 2];
      at[n - 1] = p[n - 1];
      at += n;
      p = end;
    }
  }
  if (p < end) at = putrest(at, p, end, n >= 8);
  *at++ = '"';
  return at;
}

void appendjson(std::string& out, std::string_view bytes) {
  std::size_t was = out.size();
  out.resize(was + jsonroom(bytes.size()));
  char* end = putjson(out.data() + was, bytes);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

char* putdecimal(char* at, std::uint64_t v) {
  // The number of digits, from the number of bits: 1233 / 4096 is just
  // under log10(2), so `t` is the number of digits or one less. 0 has the
  // digits of 1.
  std::uint64_t one = v | 1;
  auto t = static_cast<std::size_t>((std::bit_width(one) * 1233) >> 12);
  char* end = at + t + (one >= powersoften[t] ? 1 : 0);
  char* p = end;
  while (v >= 100) {
    std::uint64_t q = v / 100;
    p -= 2;
    std::memcpy(p, &digitpairs[2 * (v - q * 100)], 2);
    v = q;
  }
  if (v >= 10) {
    std::memcpy(p - 2, &digitpairs[2 * v], 2);
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
  return end;
}

}  // namespace rc

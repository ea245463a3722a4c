// The index's texts: the input's bytes made UTF-8, and JSON strings.
#include "index/json.h"

#include <algorithm>
#include <array>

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

// Takes characters from U+0080 on; one below would come out as an overlong form. Three bytes are
// enough for a char16_t that is no surrogate: U+00E9 gives C3 A9, and U+20A7 gives E2 82 A7.
void appendutf8(std::string& out, char16_t u) {
  if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
}

}  // namespace

// The text must not be empty. The result is at least 1 even for a malformed byte, so a caller that
// steps by it always moves on.
std::size_t charlength(std::string_view s) {
  std::size_t n = static_cast<unsigned char>(s[0]) < 0x80 ? 1 : utf8seqat(s);
  return n == 0 ? 1 : n;
}

// The choice is made at each character, not once for the text, so both encodings may stand in one
// value. The bytes C3 A9 are valid UTF-8 and stay as they are; 82 before an "a" is not, and
// becomes U+00E9 by way of cp437[2]. Two code page 437 bytes that happen to form a valid sequence
// are kept as UTF-8.
std::string asutf8(std::string_view bytes) {
  std::string out;
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(bytes);
    return out;
  }
  // Only a first guess: a byte taken from the table grows to two or three.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    auto c = static_cast<unsigned char>(bytes[0]);
    std::size_t n = c < 0x80 ? 1 : utf8seqat(bytes);
    if (n == 0) {
      appendutf8(out, cp437[c - 0x80]);
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

// Bytes from 0x80 up pass through unchanged, so the text must be UTF-8 already for the JSON to be
// valid.
void appendjson(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  auto plain = [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and be taken
    // for control characters.
    return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
  };
  if (std::all_of(text.begin(), text.end(), plain)) {
    out.append(text);
    out.push_back('"');
    return;
  }
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      const char* named = c == '\n'   ? "\\n"
                          : c == '\r' ? "\\r"
                          : c == '\t' ? "\\t"
                          : c == '\b' ? "\\b"
                          : c == '\f' ? "\\f"
                                      : nullptr;
      if (named != nullptr) {
        out.append(named);
      } else {
        out.append("\\u00");
        out.push_back(hex[u >> 4]);
        out.push_back(hex[u & 15]);
      }
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace rc

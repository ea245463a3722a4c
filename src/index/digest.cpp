// The keyed digest and the collapsing of a recipe's text for it.
#include "index/digest.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "index/fields.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rc {

namespace {

constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Eight bytes at a time: a byte of 0x80 where a byte of `w` is `c`, else 0.
constexpr std::uint64_t bytesequal(std::uint64_t w, char c) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t x = w ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
  return ~(((x & low7) + low7) | x | low7);
}

// The letters A to Z of eight bytes made a to z.
constexpr std::uint64_t lowered(std::uint64_t w) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  std::uint64_t b = w & low7;
  std::uint64_t from = b + ones * (0x80 - 'A');      // top bit: at least 'A'
  std::uint64_t past = b + ones * (0x80 - 'Z' - 1);  // top bit: past 'Z'
  std::uint64_t upper = from & ~past & ~w & ~low7;
  return w | (upper >> 2);
}

// The bytes from `i` to `end`, one at a time, onto the `k` collapsed before
// them (the last a blank when `prevblank`).
void collapsebytes(std::string_view text, std::size_t i, std::size_t end, char* out, std::size_t& k,
                   bool& prevblank) {
  for (; i < end; ++i) {
    char c = text[i];
    bool b = isspaceortab(c);
    out[k] = b ? ' ' : lower(c);
    k += b && prevblank ? 0 : 1;
    prevblank = b;
  }
}

// Eight bytes at a time in a 64-bit word, on any processor: eight bytes
// without a tab and without two blanks in a row are copied at once.
std::size_t collapseportable(std::string_view text, char* out) {
  std::size_t k = 0;
  std::size_t i = 0;
  bool prevblank = false;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      std::uint64_t tabs = bytesequal(w, '\t');
      std::uint64_t blanks = bytesequal(w, ' ') | tabs;
      std::uint64_t pairs = blanks & ((blanks << 8) | (prevblank ? 0x80u : 0u));
      if ((tabs | pairs) == 0) {
        w = lowered(w);
        std::memcpy(out + k, &w, 8);
        k += 8;
        prevblank = (blanks >> 63) != 0;
        continue;
      }
      collapsebytes(text, i, i + 8, out, k, prevblank);
    }
  }
  collapsebytes(text, i, text.size(), out, k, prevblank);
  return k;
}

#if defined(__SSE2__)
// Sixteen bytes at a time, the last ones of the text from a copy: tabs made
// blanks and A to Z made a to z, then stored where the next bytes go; a
// blank after a blank is then taken out.
std::size_t collapsesse2(std::string_view text, char* out) {
  std::size_t k = 0;
  std::size_t i = 0;
  bool prevblank = false;
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i beforea = _mm_set1_epi8('A' - 1);
  const __m128i pastz = _mm_set1_epi8('Z' + 1);
  const __m128i caseflip = _mm_set1_epi8(0x20);
  while (i < text.size()) {
    std::size_t n = std::min<std::size_t>(16, text.size() - i);
    __m128i v;
    if (n == 16) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    } else {
      alignas(16) char last[16] = {};
      std::memcpy(last, text.data() + i, n);
      v = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    }
    i += n;
    __m128i tabs = _mm_cmpeq_epi8(v, tab);
    v = _mm_or_si128(_mm_andnot_si128(tabs, v), _mm_and_si128(tabs, space));
    // Bytes above 127 compare as negative, below 'A'.
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, beforea), _mm_cmplt_epi8(v, pastz));
    v = _mm_or_si128(v, _mm_and_si128(upper, caseflip));
    auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
    blanks &= (1u << n) - 1;
    unsigned drop = blanks & ((blanks << 1) | (prevblank ? 1u : 0u));
    prevblank = ((blanks >> 15) & 1u) != 0;
    if (drop == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
      k += n;
      continue;
    }
    alignas(16) char block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), v);
    std::size_t from = 0;
    for (; drop != 0; drop &= drop - 1) {
      auto at = static_cast<std::size_t>(std::countr_zero(drop));
      std::memcpy(out + k, block + from, at - from);
      k += at - from;
      from = at + 1;
    }
    std::memcpy(out + k, block + from, n - from);
    k += n - from;
  }
  return k;
}
#endif

}  // namespace

DigestKey::DigestKey() {
  // The library starts once for the process; it fails only when the system
  // has no source of random bytes.
  if (sodium_init() < 0) throw std::runtime_error("no source of random bytes");
  randombytes_buf(k_.data(), k_.size());
}

DigestKey::DigestKey(std::span<const unsigned char, size> bytes) {
  std::copy(bytes.begin(), bytes.end(), k_.begin());
}

KeyedDigest::KeyedDigest(const DigestKey& key, bool wide) {
  crypto_generichash_init(&start_, key.data(), DigestKey::size,
                          wide ? sizeof(WideDigest) : sizeof(DigestValue));
  state_ = start_;
}

void KeyedDigest::add(std::string_view bytes) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

DigestValue KeyedDigest::value() {
  DigestValue v{};
  crypto_generichash_final(&state_, v.data(), v.size());
  state_ = start_;
  return v;
}

WideDigest KeyedDigest::widevalue() {
  WideDigest v{};
  crypto_generichash_final(&state_, v.data(), v.size());
  state_ = start_;
  return v;
}

std::size_t collapseline(std::string_view text, char* out, CollapseWay way) {
#if defined(__SSE2__)
  if (way == CollapseWay::best) return collapsesse2(text, out);
#else
  (void)way;
#endif
  return collapseportable(text, out);
}

char* RecipeDigest::room(std::size_t n) {
  if (used_ + n > block_.size()) flush();
  return block_.data() + used_;
}

void RecipeDigest::flush() {
  digest_.add({block_.data(), used_});
  used_ = 0;
}

template <typename Put>
void RecipeDigest::collapsepiece(std::string_view piece, Pieces& state, Put put) {
  for (char c : piece) {
    if (isspaceortab(c)) {
      state.blank = state.started;
      continue;
    }
    if (state.blank) put(' ');
    put(lower(c));
    state.blank = false;
    state.started = true;
  }
}

void RecipeDigest::line(std::string_view body) {
  body = trimblanks(body);
  if (body.empty()) return;
  if (body.size() + collapseroom + 1 > block_.size()) {
    // Longer than the block: by the byte, as a line in pieces.
    part(body);
    endline();
    return;
  }
  char* out = room(body.size() + collapseroom);
  std::size_t n = collapseline(body, out, way_);
  out[n] = '\n';
  used_ += n + 1;
}

void RecipeDigest::part(std::string_view piece) {
  collapsepiece(piece, linepieces_, [this](char c) {
    *room(1) = c;
    ++used_;
  });
}

void RecipeDigest::endline() {
  if (linepieces_.started) {
    *room(1) = '\n';
    ++used_;
  }
  linepieces_ = {};
}

void RecipeDigest::title(std::string_view piece) {
  collapsepiece(piece, titlepieces_, [this](char c) {
    if (title_.size() == titleheld) {
      titledigest_.add(title_);
      title_.clear();
      titlelong_ = true;
    }
    title_.push_back(c);
  });
}

DigestValue RecipeDigest::value() {
  close();
  return digest_.value();
}

WideDigest RecipeDigest::widevalue() {
  close();
  return digest_.widevalue();
}

void RecipeDigest::close() {
  // The title goes last, then its length, or for a long title its own
  // digest (as wide as the recipe's), then a length no held title has: no
  // text and title that differ from these give the same bytes.
  endline();
  flush();
  std::uint64_t length = title_.size();
  if (titlelong_) {
    titledigest_.add(title_);
    if (wide_) {
      WideDigest own = titledigest_.widevalue();
      digest_.add({reinterpret_cast<const char*>(own.data()), own.size()});
    } else {
      DigestValue own = titledigest_.value();
      digest_.add({reinterpret_cast<const char*>(own.data()), own.size()});
    }
    length = ~std::uint64_t{0};
  } else {
    digest_.add(title_);
  }
  unsigned char tail[8];
  for (unsigned char& b : tail) {
    b = static_cast<unsigned char>(length & 0xFF);
    length >>= 8;
  }
  digest_.add({reinterpret_cast<const char*>(tail), sizeof tail});
  title_.clear();
  titlelong_ = false;
  titlepieces_ = {};
}

}  // namespace rc

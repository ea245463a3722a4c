// The plain-line scan works on blocks of 64 bytes. For each block it makes a
// mask of the line ends and a mask of the places where a line would stop
// being plain ('=' between recipes; inside a recipe the start of "ued", as in
// "ontinued"); then it walks the lines by their line ends and looks only at
// each line's first bytes and at the masks.
#include "recipe/plainrun.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "run/recipecredit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rc {

namespace {

constexpr std::size_t block = 64;

// A line and its line end may take up 179 bytes and still be one piece.
constexpr std::size_t longest = 179;

// The masks of one block: its line ends and where lines stop being plain.
struct Masks {
  std::uint64_t lf = 0;
  std::uint64_t stop = 0;
};

// Makes the masks of the 64 bytes at `p`; 66 bytes must be readable there,
// since "ued" may begin at any of the 64. This is the portable way; the
// vector ways below give the same masks.
template <Plain K>
Masks bytewise(const char* p) {
  Masks m;
  for (std::size_t i = 0; i < block; ++i) {
    m.lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    bool hit = K == Plain::recipe ? (p[i] == 'u' && p[i + 1] == 'e' && p[i + 2] == 'd')
                                  : (K == Plain::text && p[i] == '=');
    m.stop |= static_cast<std::uint64_t>(hit) << i;
  }
  return m;
}

#if defined(__x86_64__)

template <Plain K>
Masks sse2(const char* p) {
  Masks m;
  for (std::size_t i = 0; i < 4; ++i) {
    const char* q = p + 16 * i;
    auto shift = static_cast<unsigned>(16 * i);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    m.lf |= static_cast<std::uint64_t>(lf) << shift;
    __m128i hit;
    if constexpr (K == Plain::recipe) {
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
      __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
      hit = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('u')),
                          _mm_and_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('e')),
                                        _mm_cmpeq_epi8(v2, _mm_set1_epi8('d'))));
    } else if constexpr (K == Plain::text) {
      hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('='));
    } else {
      continue;
    }
    auto stop = static_cast<unsigned>(_mm_movemask_epi8(hit));
    m.stop |= static_cast<std::uint64_t>(stop) << shift;
  }
  return m;
}

template <Plain K>
[[gnu::target("avx2")]] Masks avx2(const char* p) {
  Masks m;
  for (std::size_t i = 0; i < 2; ++i) {
    const char* q = p + 32 * i;
    auto shift = static_cast<unsigned>(32 * i);
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    auto lf = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
    m.lf |= static_cast<std::uint64_t>(lf) << shift;
    __m256i hit;
    if constexpr (K == Plain::recipe) {
      __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
      __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 2));
      hit = _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('u')),
                             _mm256_and_si256(_mm256_cmpeq_epi8(v1, _mm256_set1_epi8('e')),
                                              _mm256_cmpeq_epi8(v2, _mm256_set1_epi8('d'))));
    } else if constexpr (K == Plain::text) {
      hit = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('='));
    } else {
      continue;
    }
    auto stop = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    m.stop |= static_cast<std::uint64_t>(stop) << shift;
  }
  return m;
}

#endif

// What a line's first byte says about it.
enum Lead : std::uint8_t { plain, never, blank };

// Start lines and dash end lines begin with '-', 'M' or 'm', M end lines with
// 'M', '-' or a blank, trigger lines perhaps with a byte above 127.
constexpr std::array<Lead, 256> leads(Plain kind) {
  std::array<Lead, 256> t{};
  t['-'] = t['M'] = t['m'] = never;
  if (kind == Plain::text) {
    for (std::size_t c = 128; c < 256; ++c) t[c] = never;
  }
  if (kind == Plain::recipe) t[' '] = blank;
  return t;
}

// Whether a line that begins with a blank holds a character other than a
// blank, an 'M' or a dash before its line end, so that it cannot end a recipe.
// `p` is the line, `n` its length before the LF.
inline bool notmend(const char* p, std::size_t n, std::size_t readable) {
  if (n > 0 && p[n - 1] == '\r') --n;
  std::size_t i = 1;
  if (readable >= 9) {
    // Most such lines are indented ingredients: skip the blanks eight at a
    // time and look at the first other character.
    std::uint64_t w;
    std::memcpy(&w, p + 1, 8);
    std::uint64_t x = w ^ 0x2020202020202020ULL;
    if (x != 0) {
      std::size_t at = 1 + static_cast<std::size_t>(std::countr_zero(x)) / 8;
      if (at >= n) return false;  // only blanks before the line end
      if (p[at] != 'M' && p[at] != '-') return true;
      i = at;
    }
  }
  for (; i < n; ++i) {
    if (p[i] != ' ' && p[i] != 'M' && p[i] != '-') return true;
  }
  return false;
}

// Walks the lines of `buf` by the masks that `masks` makes of each block.
template <Plain K, Masks (*masks)(const char*)>
Run walk(std::string_view buf) {
  static constexpr auto lead = leads(K);
  std::size_t lines = 0;
  std::size_t last = 0;
  std::size_t start = 0;           // where the open line begins
  std::size_t limit = buf.size();  // the first stop mark: its line is not plain
  if (buf.empty() || lead[static_cast<unsigned char>(buf[0])] == never) return {};
  char pad[block + 2];
  for (std::size_t base = 0; base < buf.size(); base += block) {
    const char* p = buf.data() + base;
    if (buf.size() - base < block + 2) {
      std::memset(pad, 0, sizeof pad);
      std::memcpy(pad, p, buf.size() - base);
      p = pad;
    }
    Masks m = masks(p);
    if (m.stop != 0 && limit == buf.size()) {
      limit = base + static_cast<std::size_t>(std::countr_zero(m.stop));
    }
    for (std::uint64_t ends = m.lf; ends != 0; ends &= ends - 1) {
      std::size_t end = base + static_cast<std::size_t>(std::countr_zero(ends));
      if (end >= limit || end - start >= longest) return {start, lines, last};
      Lead l = lead[static_cast<unsigned char>(buf[start])];
      if (l == never) return {start, lines, last};
      if constexpr (K == Plain::recipe) {
        if (l == blank && !notmend(buf.data() + start, end - start, buf.size() - start)) {
          return {start, lines, last};
        }
      }
      last = start;
      ++lines;
      start = end + 1;
    }
  }
  return {start, lines, last};
}

template <Plain K>
Run scan(std::string_view buf) {
#if defined(__x86_64__)
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide ? walk<K, avx2<K>>(buf) : walk<K, sse2<K>>(buf);
#else
  return walk<K, bytewise<K>>(buf);
#endif
}

}  // namespace

Run plainrun(std::string_view buf, Plain kind) {
  switch (kind) {
    case Plain::text:
      return scan<Plain::text>(buf);
    case Plain::nohead:
      return scan<Plain::nohead>(buf);
    case Plain::recipe:
      break;
  }
  return scan<Plain::recipe>(buf);
}

void skipplain(RunState& st, int reconly, Plain kind) {
  std::string_view rest = st.infptr.rest();
  Run r = plainrun(rest, kind);
  if (r.lines == 0) return;
  std::string_view span = rest.substr(0, r.bytes);
  st.mmfptr.lend(span);
  if (reconly != 0) st.mmfptr2.lend(span);
  st.lines += static_cast<std::int64_t>(r.lines);
  st.linecnt += static_cast<std::int64_t>(r.lines);
  st.infptr.skip(r.bytes);
  // The run's last line is now the current line, written, and its line end
  // the one read last.
  st.gotit = endedline(rest.data() + r.last, r.bytes - 1 - r.last);
  st.eol = st.gotit.eol;
  st.written = true;
}

}  // namespace rc

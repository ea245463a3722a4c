// The plain-line scan works on blocks of 64 bytes. For each block it makes
// three masks, a bit for each byte: the line ends; the bytes with which the
// lines that matter begin ('-', 'M', 'm', and between recipes with header
// scanning on, bytes above 127); and the marks that keep a line from being
// plain wherever they stand ('=' between recipes; inside a recipe "MM",
// without which no M end line is made, and "ued", as in "ontinued"); with
// titles shown a fourth, "TIT" in any case, without which no title is shown:
// a line that holds it is noted for its title to be shown, and stays in the
// run. A few operations on the masks then judge all the lines of the block at
// once, and a block without a stop is counted and passed in one step. A line that
// begins with a lead byte is looked at more closely, since most such lines
// (a tear line of three dashes, a sentence that begins with an M) are plain.
#include "recipe/plainrun.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "io/lines.h"
#include "recipe/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rc {

namespace {

constexpr std::size_t block = 64;

struct Masks {
  std::uint64_t lf = 0;     // line ends
  std::uint64_t lead = 0;   // bytes the lines that matter begin with
  std::uint64_t mark = 0;   // where a mark no plain line holds begins
  std::uint64_t title = 0;  // with titles shown, where "TIT" begins in any case
};

// The vectors the masks are made with: 16 bytes at a time anywhere, 32 where
// the processor has AVX2. Each kind names its vector type and how it gathers
// the top bits of a vector's bytes into a mask.
using Bytes32 = char __attribute__((vector_size(32)));

struct Portable {
  using V = Bytes16;
  static std::uint64_t bits(V v) { return topbits(v); }
};

#if defined(__x86_64__)
struct Sse2 {
  using V = Bytes16;
  static std::uint64_t bits(V v) { return fasttopbits(v); }
};

struct Avx2 {
  using V = Bytes32;
  // By reference: a function without AVX cannot pass a 32-byte vector by value.
  [[gnu::target("avx2")]] static std::uint64_t bits(const V& v) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(v)));
  }
};
#endif

// Makes the masks of the 64 bytes at `p`; 66 bytes must be readable there,
// since a mark may begin at any of the 64. A comparison of two vectors sets
// all the bits of each byte where they agree, so its top bits are the mask.
template <class W, Plain K>
Masks masks(const char* p) {
  using V = typename W::V;
  Masks m;
  for (unsigned at = 0; at < block; at += sizeof(V)) {
    V v;
    V v1;
    V v2;
    std::memcpy(&v, p + at, sizeof v);
    std::memcpy(&v1, p + at + 1, sizeof v);
    std::memcpy(&v2, p + at + 2, sizeof v);
    constexpr bool inrecipe = K == Plain::recipe || K == Plain::titled;
    // 'M' and 'm' are the only bytes that are 'm' with the 0x20 bit set.
    V lead = (v == '-') | ((v | 0x20) == 'm');
    if constexpr (K == Plain::text) lead |= v;  // bytes above 127
    m.lf |= W::bits(v == '\n') << at;
    m.lead |= W::bits(lead) << at;
    if constexpr (K == Plain::text) m.mark |= W::bits(v == '=') << at;
    if constexpr (inrecipe) {
      V mm = (v == 'M') & (v1 == 'M');
      V ued = (v == 'u') & (v1 == 'e') & (v2 == 'd');
      V marks = mm | ued;
      m.mark |= W::bits(marks) << at;
      if constexpr (K == Plain::titled) {
        // "TIT" in any case, without which no line holds "TITLE": few lines
        // hold the one without the other, and the bytes looked at for the
        // other marks tell it. `| 0x20` makes only the two cases of a letter
        // that letter.
        V tit = ((v | 0x20) == 't') & ((v1 | 0x20) == 'i') & ((v2 | 0x20) == 't');
        m.title |= W::bits(tit) << at;
      }
    }
  }
  return m;
}

// The bits below bit `i`.
constexpr std::uint64_t below(int i) {
  return i == 0 ? 0 : i == 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} >> (64 - i);
}

// Whether the line at `at`, which begins with a byte of the lead mask, may
// matter. A start line begins with five dashes, or five M's in any case, and
// inside a recipe a dash end line begins with three dashes; an M end line
// holds "MM", which the marks find. A line too near the end of `buf` to tell
// is taken to matter.
template <Plain K>
[[gnu::always_inline]] inline bool couldmatter(std::string_view buf, std::size_t at) {
  std::string_view line = buf.substr(at);
  if (highbyte(line[0])) return true;
  if ((K == Plain::recipe || K == Plain::titled) && line.substr(0, 3) == "---") return true;
  return line.size() < 5 || beginsfive(line);
}

// The bits of `bits` after its first `keep`.
constexpr std::uint64_t after(std::uint64_t bits, std::size_t keep) {
  for (; keep > 0 && bits != 0; --keep) bits &= bits - 1;
  return bits;
}

// Walks `buf` a block at a time with the masks made the way of `W`; with
// `titles`, title marks are noted there and stop nothing, unless there is no
// room for them.
template <class W, Plain K>
Run walk(std::string_view buf, Titles* titles) {
  std::size_t lines = 0;
  std::size_t open = 0;     // where the line not ended yet begins
  std::uint64_t begun = 1;  // whether a line begins at the block's first byte
  char pad[block + 2];
  for (std::size_t base = 0; base < buf.size(); base += block) {
    const char* p = buf.data() + base;
    if (buf.size() - base < block + 2) {
      std::memset(pad, 0, sizeof pad);
      std::memcpy(pad, p, buf.size() - base);
      p = pad;
    }
    Masks m = masks<W, K>(p);
    std::uint64_t hard = m.mark;  // the marks that stop the run wherever they are
    std::uint64_t noted = 0;      // the title marks to note
    bool titling = false;         // title lines to note, or line ends of them to find
    if constexpr (K == Plain::titled) {
      if (titles == nullptr) {
        hard |= m.title;
      } else {
        if (m.title != 0) {
          std::uint64_t over = after(m.title, Titles::most - titles->n);
          noted = m.title & ~over;
          hard |= over;
        }
        titling = noted != 0 || titles->ended < titles->n;
      }
    }
    std::uint64_t starts = (m.lf << 1) | begun;
    std::uint64_t stops = (starts & m.lead) | hard;
    // A line that only begins like one that matters stops nothing.
    while (stops != 0) {
      int i = std::countr_zero(stops);
      if (((hard >> i) & 1) != 0 || couldmatter<K>(buf, base + i)) break;
      stops &= stops - 1;
    }
    // Each title line told of once, by where it begins: in this block, or
    // where the line still open at its start began. Those past where the run
    // ends are let go of below.
    if (titling) {
      for (; noted != 0; noted &= noted - 1) {
        int i = std::countr_zero(noted);
        std::uint64_t before = starts & below(i + 1);
        std::size_t begins = before != 0 ? base + 63 - std::countl_zero(before) : open;
        if (titles->n == 0 || titles->at[titles->n - 1] != begins) titles->at[titles->n++] = begins;
      }
      // The line end of each title line told of is the first after it begins.
      for (std::uint64_t lfs = m.lf; titles->ended < titles->n;) {
        std::size_t begins = titles->at[titles->ended];
        if (begins > base) lfs &= ~below(static_cast<int>(begins - base));
        if (lfs == 0) break;
        titles->end[titles->ended++] = base + static_cast<std::size_t>(std::countr_zero(lfs));
      }
    }
    // A line of 179 characters or more, its line end counted as one, is
    // read as several pieces, and each piece must reach the routines on its
    // own: the run ends before it. A line still open at the end of the block
    // that is that long already ends the run too, so that a long line is
    // never scanned to its end (on a file with few line ends that would be
    // the rest of the buffer, again and again).
    std::size_t firstlf = m.lf != 0 ? static_cast<std::size_t>(std::countr_zero(m.lf)) : block;
    bool toolong = base + firstlf - open >= maxpiece;
    if (toolong || stops != 0) {
      // The run ends where the line of the first stop begins.
      std::uint64_t ends = toolong ? 0 : m.lf & below(std::countr_zero(stops));
      lines += std::popcount(ends);
      if (ends != 0) open = base + block - std::countl_zero(ends);
      break;
    }
    lines += std::popcount(m.lf);
    if (m.lf != 0) open = base + block - std::countl_zero(m.lf);
    begun = m.lf >> 63;
  }
  // The title marks noted in the lines the run does not take go.
  if (titles != nullptr) {
    while (titles->n > 0 && titles->at[titles->n - 1] >= open) --titles->n;
    if (titles->ended > titles->n) titles->ended = titles->n;
  }
  if (lines == 0) return {};
  // `open` is where the run ends; its last line begins after the line end
  // before the run's own last one, at most a piece back.
  std::size_t before = open >= 2 ? buf.rfind('\n', open - 2) : std::string_view::npos;
  return {open, lines, before == std::string_view::npos ? 0 : before + 1};
}

// The header's marks of the 64 bytes at `p`, 65 of them readable.
template <class W>
HeaderMarks fieldmasks(const char* p) {
  using V = typename W::V;
  HeaderMarks m;
  for (unsigned at = 0; at < block; at += sizeof(V)) {
    V v;
    V v1;
    std::memcpy(&v, p + at, sizeof v);
    std::memcpy(&v1, p + at + 1, sizeof v);
    m.lf |= W::bits(v == '\n') << at;
    m.field |= W::bits(((v == 'D') & (v1 == 'a')) | ((v == 'F') & (v1 == 'r'))) << at;
  }
  return m;
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] HeaderMarks avx2fieldmasks(const char* p) {
  return fieldmasks<Avx2>(p);
}

// The walk built for AVX2 as a whole, so that the masks are made in line and
// the lines counted with the processor's own bit count.
template <Plain K>
[[gnu::target("avx2,popcnt"), gnu::flatten]] Run avx2walk(std::string_view buf, Titles* titles) {
  return walk<Avx2, K>(buf, titles);
}
#endif

// The way `best` stands for: the widest this processor has, unless the
// environment's RECIPECREDIT_SCAN names another (portable, sse2, avx2) or
// "none", which takes no runs at all, so that every line goes through the
// routines; the benchmark compares them so.
struct Choice {
  bool none = false;
  Way way = Way::portable;
};

Choice choose() {
  const char* v = std::getenv("RECIPECREDIT_SCAN");
  std::string_view want = v != nullptr ? v : "";
  if (want == "none") return {true, Way::portable};
  if (want == "portable") return {false, Way::portable};
  if (want == "sse2" && canuse(Way::sse2)) return {false, Way::sse2};
  if (want == "avx2" && canuse(Way::avx2)) return {false, Way::avx2};
#if defined(__x86_64__)
  return {false, canuse(Way::avx2) ? Way::avx2 : Way::sse2};
#else
  return {false, Way::portable};
#endif
}

const Choice& chosen() {
  static const Choice choice = choose();
  return choice;
}

template <Plain K>
Run scan(std::string_view buf, Way way, Titles* titles) {
  // A first line that matters by how it begins ends the run before any
  // block is looked at: so it is at every stop of a capture of start lines.
  if (!buf.empty()) {
    char first = buf[0];
    bool lead = first == '-' || (first | 0x20) == 'm' || (K == Plain::text && highbyte(first));
    if (lead && couldmatter<K>(buf, 0)) return {};
  }
  if (way == Way::best) {
    if (chosen().none) return {};
    way = chosen().way;
  }
  switch (way) {
#if defined(__x86_64__)
    case Way::sse2:
      return walk<Sse2, K>(buf, titles);
    case Way::avx2:
      return avx2walk<K>(buf, titles);
#endif
    default:
      break;
  }
  return walk<Portable, K>(buf, titles);
}

}  // namespace

bool canuse(Way way) {
#if defined(__x86_64__)
  if (way == Way::avx2) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return true;
#else
  return way == Way::best || way == Way::portable;
#endif
}

Run plainrun(std::string_view buf, Plain kind, Way way, Titles* titles) {
  if (titles != nullptr) titles->n = titles->ended = 0;
  switch (kind) {
    case Plain::text:
      return scan<Plain::text>(buf, way, nullptr);
    case Plain::nohead:
      return scan<Plain::nohead>(buf, way, nullptr);
    case Plain::titled:
      return scan<Plain::titled>(buf, way, titles);
    case Plain::recipe:
      break;
  }
  return scan<Plain::recipe>(buf, way, nullptr);
}

HeaderMarks headermarks(const char* p, Way way) {
  // Without runs the marks are still made, the way they would be made with.
  if (way == Way::best) way = chosen().way;
  switch (way) {
#if defined(__x86_64__)
    case Way::sse2:
      return fieldmasks<Sse2>(p);
    case Way::avx2:
      return avx2fieldmasks(p);
#endif
    default:
      break;
  }
  return fieldmasks<Portable>(p);
}
}  // namespace rc

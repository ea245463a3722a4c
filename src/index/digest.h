// The digest that tells a repeated recipe: a keyed pseudo-random function of
// 128 bits (keyed BLAKE2b), its key drawn at random for each run, so that no
// input made on purpose can give two different recipes the same digest, nor
// choose where they land in the duplicate table.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rc {

// A recipe's digest.
using DigestValue = std::array<unsigned char, 16>;
// A recipe's digest of 256 bits, as a catalogue keeps it: a collision takes
// some 2^128 work even to whoever knows the key.
using WideDigest = std::array<unsigned char, 32>;

// The secret key of a run's digests.
class DigestKey {
 public:
  static constexpr std::size_t size = crypto_generichash_KEYBYTES;
  // A key drawn at random.
  DigestKey();
  // A given key: the tests make digests that they can make again.
  explicit DigestKey(std::span<const unsigned char, size> bytes);
  const unsigned char* data() const { return k_.data(); }

 private:
  std::array<unsigned char, size> k_{};
};

// The keyed digest of bytes handed to it in any pieces: the same bytes give
// the same digest however they are cut.
class KeyedDigest {
 public:
  // `wide`: its digests are WideDigest values, not DigestValue ones.
  explicit KeyedDigest(const DigestKey& key, bool wide = false);
  void add(std::string_view bytes);
  // The digest of every byte added since the start; the digest starts again.
  DigestValue value();
  WideDigest widevalue();

 private:
  // The state with the key taken and no byte yet, from which each digest
  // starts: copied, not made anew.
  crypto_generichash_state start_{};
  crypto_generichash_state state_{};
};

// The ways of collapsing a line: sixteen bytes at a time where the
// processor has SSE2 (`best` there), or eight at a time in a 64-bit word on
// any processor (`portable`, `best` elsewhere). Both give the same bytes;
// the tests hold every build to that.
enum class CollapseWay : std::uint8_t { best, portable };

// The digest of a recipe under the duplicate rule: two recipes are the same
// when their titles and their text lines are the same once every run of
// blanks (spaces and tabs) is made one blank, the blanks at either end of a
// line are dropped, lines of nothing but blanks are dropped and the letters
// A to Z are made a to z. The caller leaves out the lines that are not the
// recipe's text (the lines its title, categories and yield are taken from)
// and names the title apart, whole. The text goes into the keyed digest in
// blocks, as it is collapsed.
class RecipeDigest {
 public:
  // `wide`: its digests are WideDigest values (value() is then not used).
  explicit RecipeDigest(const DigestKey& key, bool wide = false,
                        CollapseWay way = CollapseWay::best)
      : digest_(key, wide), titledigest_(key, wide), way_(way), wide_(wide) {}

  // One whole line, without its line end.
  void line(std::string_view body);
  // A line that comes in pieces: each piece in turn, then its end.
  void part(std::string_view piece);
  void endline();
  // The recipe's title, which the comparison takes apart from its text,
  // whatever its length: the text after its line's colon, in pieces as they
  // come (once for a title that comes whole).
  void title(std::string_view piece);
  // The digest of the recipe told so far; the next recipe starts empty.
  DigestValue value();
  // The same, of a digest made wide.
  WideDigest widevalue();

  // The most bytes of a collapsed title held as they are; the bytes of a
  // longer one go into a digest of their own, whose value stands for them.
  static constexpr std::size_t titleheld = 1024;

 private:
  // Of a line or a title in pieces: a blank waits until a character follows
  // it; it has held more than blanks.
  struct Pieces {
    bool blank = false;
    bool started = false;
  };
  // Collapses a piece onto what came before it, each byte kept handed to
  // `put`.
  template <typename Put>
  static void collapsepiece(std::string_view piece, Pieces& state, Put put);
  // Hands the rest of the recipe, its title last, to the keyed digest.
  void close();
  // Makes room for `n` more bytes in the block, handing it on when full.
  char* room(std::size_t n);
  void flush();

  KeyedDigest digest_;
  std::array<char, 512> block_{};
  std::size_t used_ = 0;
  Pieces linepieces_;
  // The title: its collapsed bytes, those past titleheld in a digest of
  // their own once it is longer.
  KeyedDigest titledigest_;
  std::string title_;
  bool titlelong_ = false;
  Pieces titlepieces_;
  CollapseWay way_;
  bool wide_;
};

// Collapses a line's text as the duplicate rule wants it (see RecipeDigest)
// into `out`, which has room for text.size() + collapseroom bytes (it may
// write past what it returns); returns the length. The text begins and
// ends with no blank.
inline constexpr std::size_t collapseroom = 16;
std::size_t collapseline(std::string_view text, char* out, CollapseWay way = CollapseWay::best);

}  // namespace rc

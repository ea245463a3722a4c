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

// The digest of a recipe under the duplicate rule: two recipes are the same
// when their titles and their text lines are the same once every run of
// blanks (spaces and tabs) is made one blank, the blanks at either end of a
// line are dropped, lines of nothing but blanks are dropped and the letters
// A to Z are made a to z. The caller leaves out the lines that are not the
// recipe's text (the title, categories and yield lines) and names the title
// apart. The text goes into the keyed digest in blocks, as it is collapsed.
class RecipeDigest {
 public:
  explicit RecipeDigest(const DigestKey& key, bool wide = false) : digest_(key, wide) {}

  // One whole line, without its line end.
  void line(std::string_view body);
  // A line that comes in pieces: each piece in turn, then its end.
  void part(std::string_view piece);
  void endline();
  // The recipe's title, which the comparison takes apart from its text.
  void title(std::string_view text);
  // The digest of the recipe told so far; the next recipe starts empty.
  DigestValue value();
  // The same, of a digest made wide.
  WideDigest widevalue();

 private:
  // Hands the rest of the recipe, its title last, to the keyed digest.
  void close();
  // Makes room for `n` more bytes in the block, handing it on when full.
  char* room(std::size_t n);
  void flush();

  KeyedDigest digest_;
  std::array<char, 512> block_{};
  std::size_t used_ = 0;
  // Of a line in pieces: a blank waits until a character follows it; the
  // line has held more than blanks.
  bool blank_ = false;
  bool started_ = false;
  std::string title_;
};

// Collapses a line's text as the duplicate rule wants it (see RecipeDigest)
// into `out`, which has room for text.size() + collapseroom bytes (it may
// write past what it returns); returns the length. The text begins and
// ends with no blank.
inline constexpr std::size_t collapseroom = 16;
std::size_t collapseline(std::string_view text, char* out);

}  // namespace rc

// The digest table: the digest of every distinct recipe seen so far and
// the number of the first recipe that had it. The digests are keyed and
// pseudo-random, so that their first bits pick a recipe's place in the
// table evenly whatever the input; a search meets a free place after a few
// steps on every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "index/digest.h"

namespace rc {

class DigestTable {
 public:
  // The number of the earlier recipe with the digest `d`, or 0 after noting
  // recipe `n` (not 0) under it.
  std::uint32_t remember(const DigestValue& d, std::uint32_t n);
  // How many distinct digests are noted.
  std::size_t size() const { return count_; }
  // The bytes the table holds: 20 for each distinct recipe, and 4 for each
  // place, of which a quarter to a half are taken; 36 a recipe at most, and
  // 44 while the places double.
  std::size_t bytes() const;

 private:
  // A recipe noted: its digest and its number.
  struct Entry {
    DigestValue digest;
    std::uint32_t n;
  };
  static_assert(sizeof(Entry) == 20);
  // The entries in the order they were noted, in blocks that never move.
  static constexpr std::size_t blocksize = 4096;

  Entry& at(std::uint32_t i) { return blocks_[i / blocksize][i % blocksize]; }
  static std::size_t home(const DigestValue& d, std::size_t mask);
  void grow();

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  // For each place, the entry there plus one, or 0 when it is free.
  std::vector<std::uint32_t> places_;
  std::size_t count_ = 0;
};

}  // namespace rc

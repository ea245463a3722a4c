// The digest table: open addressing over the places, the entries apart.
#include "index/digesttable.h"

#include <cstring>

namespace rc {

std::size_t DigestTable::home(const DigestValue& d, std::size_t mask) {
  std::uint64_t h;
  std::memcpy(&h, d.data(), sizeof h);
  return static_cast<std::size_t>(h) & mask;
}

std::uint32_t DigestTable::remember(const DigestValue& d, std::uint32_t n) {
  // At most half the places are taken, so the search below meets a free one: with 1024 places the
  // 512th entry still fits, the 513th doubles them first. An empty table grows here before its
  // mask is taken.
  if (2 * (count_ + 1) > places_.size()) grow();
  std::size_t mask = places_.size() - 1;
  std::size_t p = home(d, mask);
  for (; places_[p] != 0; p = (p + 1) & mask) {
    const Entry& seen = at(places_[p] - 1);
    if (seen.digest == d) return seen.n;
  }
  if (count_ % blocksize == 0) blocks_.push_back(std::make_unique<Entry[]>(blocksize));
  at(static_cast<std::uint32_t>(count_)) = Entry{d, n};
  places_[p] = static_cast<std::uint32_t>(++count_);
  return 0;
}

void DigestTable::grow() {
  std::vector<std::uint32_t> old = std::move(places_);
  // The size stays a power of two, so that size minus one works as a mask.
  places_.assign(old.empty() ? 1024 : 2 * old.size(), 0);
  std::size_t mask = places_.size() - 1;
  // The noted digests are all distinct, so each needs only a free place, with no comparing.
  for (std::uint32_t e : old) {
    if (e == 0) continue;
    std::size_t p = home(at(e - 1).digest, mask);
    while (places_[p] != 0) p = (p + 1) & mask;
    places_[p] = e;
  }
}

std::size_t DigestTable::bytes() const {
  // A block counts whole from its first entry.
  return blocks_.size() * blocksize * sizeof(Entry) + places_.size() * sizeof(std::uint32_t) +
         blocks_.capacity() * sizeof(blocks_[0]);
}

}  // namespace rc

// The recipes of --unique waiting for their verdicts: the ring of those
// ended, its two bounds, and the bytes it hands on or leaves out.
#include "recipe/waiting.h"

#include <algorithm>
#include <utility>

namespace rc {

void Waiting::lend(std::string_view bytes, Writer& out) {
  if (!holding_) {
    out.lend(bytes);
    return;
  }
  recipe_.lend(bytes);
  bound(out);
}

void Waiting::put(std::string_view bytes, Writer& out) {
  if (!holding_) {
    out.put(bytes);
    return;
  }
  recipe_.put(bytes);
  bound(out);
}

void Waiting::puttext(std::string_view text, Eol eol, Writer& out) {
  if (!holding_) {
    out.puttext(text, eol);
    return;
  }
  recipe_.puttext(text, eol);
  bound(out);
}

void Waiting::bound(Writer& out) {
  if (recipe_.size() <= holdcap) return;
  take(out, true);
  recipe_.give(out);
  holding_ = false;
}

void Waiting::end(Writer& out) {
  check_.end();
  if (count_ == ring_.size()) {
    // A new slot, after the last one in the order of the ring.
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(first_), ring_.end());
    first_ = 0;
    ring_.emplace_back();
  }
  Slot& s = ring_[(first_ + count_++) % ring_.size()];
  s.outgrew = !holding_;
  // The slot's empty bytes, with their room, serve the next recipe.
  if (holding_) std::swap(s.bytes, recipe_);
  bytes_ += s.bytes.size() + undecidedroom;
  holding_ = false;
  take(out, false);
}

void Waiting::take(Writer& out, bool all) {
  while (count_ > 0) {
    bool repeated = false;
    if (!verdict(repeated, all || bytes_ > undecidedcap)) return;
    Slot& s = ring_[first_];
    bytes_ -= s.bytes.size() + undecidedroom;
    if (!s.outgrew && repeated) {
      ++leftout_;
      s.bytes.drop();
    } else {
      s.bytes.give(out);
    }
    first_ = (first_ + 1) % ring_.size();
    --count_;
  }
}

void Waiting::keep() {
  recipe_.keep();
  for (std::size_t i = 0; i < count_; ++i) ring_[(first_ + i) % ring_.size()].bytes.keep();
}

bool Waiting::verdict(bool& repeated, bool wait) {
  bool held = false;
  if (catalog_ != nullptr && !catalog_->heldbefore(held, wait)) return false;
  if (!check_.next(repeated, wait)) return false;
  if (catalog_ != nullptr) catalog_->take();
  repeated = repeated || held;
  return true;
}

}  // namespace rc

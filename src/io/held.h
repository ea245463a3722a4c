// Pieces of lines kept aside to be read again. A reader that has looked
// ahead and found nothing it can use gives back what it read; the pieces are
// copies, so they stay valid whatever the line reader does with its buffer,
// and the store is a fixed ring, so memory stays the same.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/lines.h"

namespace rc {

class HeldLines {
 public:
  // A reader looks ahead for at most twenty pieces to find the top of a
  // message header and twenty more for its bottom, the rest of the line it
  // began at counted among the first twenty; with that line's first piece,
  // it holds at most 41. It gives back at most what it took, in front of
  // what was held when it began, and it takes new pieces of the input only
  // once nothing is held: so nothing ever holds more than 41.
  static constexpr std::size_t capacity = 41;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  bool full() const { return count_ == capacity; }

  // The i-th piece from the front; valid until the next change of the store.
  Line at(std::size_t i) const { return slots_[(head_ + i) % capacity].line(); }

  // Copies a piece to the back, or to the front; the store must not be full.
  void pushback(const Line& line) {
    assert(count_ < capacity);
    slots_[(head_ + count_++) % capacity].take(line);
  }
  void pushfront(const Line& line) {
    assert(count_ < capacity);
    head_ = (head_ + capacity - 1) % capacity;
    ++count_;
    slots_[head_].take(line);
  }

  // Takes the front piece. The line points into the store and stays valid
  // until the next push.
  Line popfront() {
    Line line = slots_[head_].line();
    head_ = (head_ + 1) % capacity;
    --count_;
    return line;
  }

  void clear() { head_ = count_ = 0; }

 private:
  struct Slot {
    std::array<char, maxpiece + 1> b{};  // a piece and the CR of a CR LF
    std::size_t n = 0;
    Eol eol = Eol::none;
    bool midline = false;
    std::uint64_t offset = 0;
    std::uint64_t lineno = 0;

    void take(const Line& line) {
      std::string_view raw = line.raw();
      std::memcpy(b.data(), raw.data(), raw.size());
      n = line.n;
      eol = line.eol;
      midline = line.midline;
      offset = line.offset;
      lineno = line.lineno;
    }
    Line line() const { return Line{b.data(), n, eol, midline, offset, lineno}; }
  };

  std::array<Slot, capacity> slots_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace rc

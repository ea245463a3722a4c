// Pieces of lines kept aside to be read again, and what a splice has found
// of the pieces ahead of them in the reader's buffer. A splice that has looked
// ahead and found nothing it can use gives back what it read; the pieces are
// copies, so they stay valid whatever the line reader does with its buffer,
// and the store is a fixed ring, so memory stays the same. Each piece carries
// a few bits of the splice's own (what it found the piece to be), and the
// store keeps them as masks, a bit for each slot of the ring, so that the
// splice can find the next piece with a bit by a bit scan instead of a walk.
// A slot's bits stay with it until a piece is put in it again, so that taking
// pieces, letting go of them and putting one back move no bits.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/lines.h"

namespace rc {

class HeldLines {
 public:
  // The splice looks ahead for at most twenty pieces to find the top of a
  // message header and twenty more for its bottom, the rest of the line it
  // began at counted among the first twenty; with that line's first piece,
  // it holds at most 41. It gives back at most what it took, in front of
  // what was held when it began, and it takes new pieces of the input only
  // once nothing is held: so nothing ever holds more than 41.
  static constexpr std::size_t capacity = 41;
  // The ring has more slots than it ever holds, a power of two, so that a
  // place in it is found by a mask; one bit of a mask for each slot.
  static constexpr std::size_t ring = 64;
  static_assert(capacity < ring && ring <= 64 && (ring & (ring - 1)) == 0);
  // The bits a piece carries.
  static constexpr unsigned tagbits = 4;
  using Tags = std::uint8_t;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // The i-th piece from the front; valid until the next change of the store.
  Line at(std::size_t i) const { return slots_[(head_ + i) & (ring - 1)].line(); }

  // Whether the i-th piece from the front carries the bit `tag`.
  bool has(std::size_t i, unsigned tag) const {
    return ((marks_[tag] >> ((head_ + i) & (ring - 1))) & 1u) != 0;
  }
  // The pieces, from the front, that carry the bit `tag`, or either of two:
  // bit i for the i-th piece.
  std::uint64_t having(unsigned tag) const { return inorder(marks_[tag]); }
  std::uint64_t having(unsigned tag, unsigned other) const {
    return inorder(marks_[tag] | marks_[other]);
  }

  // Copies a piece to the back, or to the front, with its bits; the store
  // must not be full. A piece pushed back to the front right after it was
  // taken from there is in its slot still, and is not copied again.
  void pushback(const Line& line, Tags tags = 0) {
    assert(count_ < capacity);
    unpoppable_ = nullptr;
    std::size_t slot = (head_ + count_) & (ring - 1);
    slots_[slot].take(line);
    mark(slot, tags);
    ++count_;
  }
  void pushfront(const Line& line, Tags tags = 0) {
    assert(count_ < capacity);
    unpoppable_ = nullptr;
    head_ = (head_ + ring - 1) & (ring - 1);
    ++count_;
    slots_[head_].take(line);
    mark(head_, tags);
  }

  // Takes the front piece. The line points into the store and stays valid
  // until the next push.
  Line popfront() {
    Line line = slots_[head_].line();
    drop(1);
    unpoppable_ = line.p;
    return line;
  }

  // Puts the piece taken last back in front, with its bits (its slot still
  // has them), when `line` is that piece and nothing was pushed or let go of
  // since. Returns whether it did.
  bool unpop(const Line& line) {
    if (line.p == nullptr || line.p != unpoppable_) return false;
    unpoppable_ = nullptr;
    head_ = (head_ + ring - 1) & (ring - 1);
    ++count_;
    return true;
  }

  // Lets go of the first `n` pieces.
  void drop(std::size_t n) {
    assert(n <= count_);
    unpoppable_ = nullptr;
    head_ = (head_ + n) & (ring - 1);
    count_ -= n;
  }

 private:
  // A mask of slots as a mask of pieces from the front.
  std::uint64_t inorder(std::uint64_t slots) const {
    return std::rotr(slots, static_cast<int>(head_)) & ((std::uint64_t{1} << count_) - 1);
  }
  // Gives the slot `slot` the bits `tags`.
  void mark(std::size_t slot, Tags tags) {
    for (unsigned t = 0; t < tagbits; ++t) {
      marks_[t] =
          (marks_[t] & ~(std::uint64_t{1} << slot)) | (std::uint64_t{(tags >> t) & 1u} << slot);
    }
  }

  // The slots are not cleared: only the bytes of a piece taken are read.
  struct Slot {
    std::array<char, maxpiece + 1> b;  // a piece and the CR of a CR LF
    std::size_t n = 0;
    Eol eol = Eol::none;
    bool midline = false;
    std::uint64_t offset = 0;
    std::uint64_t lineno = 0;

    void take(const Line& line) {
      std::string_view raw = line.raw();
      if (raw.data() != b.data()) std::memcpy(b.data(), raw.data(), raw.size());
      n = line.n;
      eol = line.eol;
      midline = line.midline;
      offset = line.offset;
      lineno = line.lineno;
    }
    Line line() const { return Line{b.data(), n, eol, midline, offset, lineno}; }
  };

  std::array<Slot, ring> slots_;
  std::array<std::uint64_t, tagbits> marks_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  // The bytes of the piece taken last, while it can still be put back.
  const char* unpoppable_ = nullptr;
};

// What a splice has found of the pieces the reader has buffered but not yet
// handed out: where each begins in the input, how long it is and how it
// ends, and the same bits as a held piece, a mask for each. The splice
// reads these pieces where they lie in the reader's buffer, reads none of
// them unless it drops or keeps it, and notes each once, so that splices
// begun again at every line of a long stretch note each piece once, not
// once for each splice that looks at it. Pieces are known by their offset
// in the input, which stays whatever buffer the reader has moved them to;
// those read since are let go of at the next look. Here the masks are kept
// in the order of the pieces, bit i for the i-th from the front: they move
// only when pieces are let go of, once for all of them.
class AheadPieces {
 public:
  // More than a splice looks at past the line it begins at (40 pieces).
  static constexpr std::size_t ring = 64;

  std::size_t size() const { return count_; }
  // The i-th piece from the front: its offset in the input, its length
  // before its line end, and its line end.
  std::uint64_t start(std::size_t i) const { return slots_[(head_ + i) & (ring - 1)].start; }
  std::size_t length(std::size_t i) const { return slots_[(head_ + i) & (ring - 1)].n; }
  Eol eol(std::size_t i) const { return slots_[(head_ + i) & (ring - 1)].eol; }
  // The offset just after the last piece noted; the next one begins there.
  std::uint64_t end() const { return end_; }
  // Whether the piece after the last noted goes on its line.
  bool openafter() const { return open_; }

  // A splice that gives up gives back what it looked at, up to the offset
  // `upto`: those lines are read again one at a time, as held ones are,
  // and no run of plain lines is looked for before the reader is there.
  void giveback(std::uint64_t upto) { given_ = upto; }
  bool givenback(std::uint64_t inat) const { return inat < given_; }

  bool has(std::size_t i, unsigned tag) const { return ((marks_[tag] >> i) & 1u) != 0; }
  // The bits of the i-th piece.
  HeldLines::Tags tags(std::size_t i) const {
    unsigned t = 0;
    for (unsigned b = 0; b < HeldLines::tagbits; ++b) t |= (has(i, b) ? 1u : 0u) << b;
    return static_cast<HeldLines::Tags>(t);
  }
  std::uint64_t having(unsigned tag) const { return marks_[tag]; }
  std::uint64_t having(unsigned tag, unsigned other) const { return marks_[tag] | marks_[other]; }

  // Lets go of the pieces read before `inat`, the offset of the next piece
  // the reader hands out. When what is left does not begin there, all of
  // it goes; the piece at `inat` then goes on a line when `open`.
  void align(std::uint64_t inat, bool open) {
    std::size_t gone = 0;
    while (gone < count_ && start(gone) < inat) ++gone;
    if (gone < count_ && start(gone) == inat) {
      if (gone == 0) return;
      head_ = (head_ + gone) & (ring - 1);
      count_ -= gone;
      for (std::uint64_t& m : marks_) m >>= gone;
      return;
    }
    count_ = 0;
    marks_ = {};
    end_ = inat;
    open_ = open;
  }

  // Notes the piece that begins at end(), with its bits; the store must not
  // be full.
  void note(const Line& line, HeldLines::Tags tags) {
    assert(count_ < ring);
    Slot& slot = slots_[(head_ + count_) & (ring - 1)];
    slot.start = end_;
    slot.n = static_cast<std::uint16_t>(line.n);
    slot.eol = line.eol;
    for (unsigned t = 0; t < HeldLines::tagbits; ++t) {
      marks_[t] |= std::uint64_t{(tags >> t) & 1u} << count_;
    }
    ++count_;
    end_ += line.raw().size();
    open_ = line.eol == Eol::none;
  }

 private:
  struct Slot {
    std::uint64_t start = 0;
    std::uint16_t n = 0;
    Eol eol = Eol::none;
  };
  std::array<Slot, ring> slots_{};
  // Bit i for the i-th piece from the front; none past the last.
  std::array<std::uint64_t, HeldLines::tagbits> marks_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t end_ = 0;
  bool open_ = false;
  std::uint64_t given_ = 0;
};

}  // namespace rc

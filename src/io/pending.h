// Bytes kept back from a writer until the caller knows whether they go.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "io/lines.h"
#include "io/writer.h"

namespace rc {

// Bytes meant for one writer, kept back in their order. Bytes of the
// reader's buffer are lent, as to a writer: only where they are is kept.
// Before the reader may move to another buffer, keep() copies what was lent
// into a store of its own; so a byte is copied only when it is still held
// when the reader moves on. The store grows to what is held at most and,
// up to 64 KiB, is kept for the next bytes held.
class Pending {
 public:
  // Keeps where bytes of the reader's buffer are; they must stay put until
  // the next keep() or give().
  void lend(std::string_view bytes);
  // Copies bytes into the store.
  void put(std::string_view bytes);
  // A text of the system's own, each '\n' in it turned into `eol`.
  void puttext(std::string_view text, Eol eol);
  // Copies every byte still lent into the store.
  void keep();
  // Hands every byte held to `w`, in order: what is still lent is lent,
  // what is stored is copied. Nothing is held then.
  void give(Writer& w);
  // Lets every byte held go.
  void drop();
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // The most room kept for the next bytes once these are let go.
  static constexpr std::size_t roomkept = std::size_t{64} * 1024;
  // A part is lent (`p` set) or lies in the store from `at` on.
  struct Part {
    const char* p;
    std::size_t at;
    std::size_t n;
  };
  std::vector<Part> parts_;
  std::string store_;
  std::size_t size_ = 0;
};

}  // namespace rc

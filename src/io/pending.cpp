// Bytes kept back from a writer: lent while they can be, copied once the
// reader may move on.
#include "io/pending.h"

namespace rc {

void Pending::lend(std::string_view bytes) {
  if (bytes.empty()) return;
  size_ += bytes.size();
  // Most lines follow the part lent last in memory, and only lengthen it.
  if (!parts_.empty()) {
    Part& last = parts_.back();
    if (last.p != nullptr && last.p + last.n == bytes.data()) {
      last.n += bytes.size();
      return;
    }
  }
  parts_.push_back(Part{bytes.data(), 0, bytes.size()});
}

void Pending::put(std::string_view bytes) {
  if (bytes.empty()) return;
  size_ += bytes.size();
  Part* last = parts_.empty() ? nullptr : &parts_.back();
  if (last != nullptr && last->p == nullptr && last->at + last->n == store_.size()) {
    last->n += bytes.size();
  } else {
    parts_.push_back(Part{nullptr, store_.size(), bytes.size()});
  }
  store_.append(bytes);
}

void Pending::puttext(std::string_view text, Eol eol) {
  if (eol != Eol::crlf) {
    put(text);
    return;
  }
  while (!text.empty()) {
    std::size_t cut = text.find('\n');
    put(text.substr(0, cut));
    if (cut == std::string_view::npos) return;
    put(eolbytes(eol));
    text.remove_prefix(cut + 1);
  }
}

void Pending::keep() {
  for (Part& part : parts_) {
    if (part.p == nullptr) continue;
    part.at = store_.size();
    store_.append(part.p, part.n);
    part.p = nullptr;
  }
}

void Pending::give(Writer& w) {
  for (const Part& part : parts_) {
    if (part.p != nullptr) {
      w.lend({part.p, part.n});
    } else {
      w.put(std::string_view(store_).substr(part.at, part.n));
    }
  }
  drop();
}

void Pending::drop() {
  parts_.clear();
  store_.clear();
  size_ = 0;
  // The room of a large recipe goes back, so that what the held recipes
  // keep stays small.
  if (store_.capacity() > roomkept) std::string().swap(store_);
  if (parts_.capacity() > roomkept / sizeof(Part)) std::vector<Part>().swap(parts_);
}

}  // namespace rc

// Whether a recipe repeats an earlier recipe of the run, by the index's
// duplicate rule: the same title and the same lines, the start, end, title,
// categories and yield lines aside, blanks collapsed and letters in any
// case. The recipe-only file of --unique leaves such recipes out.
#pragma once

#include <string_view>

#include "catalog/catalog.h"
#include "index/check.h"

namespace rc {

// The copier tells it each recipe as it tells the index; the verdicts come
// in the order of the recipes, some time after each recipe's end.
class Repeats {
 public:
  // `threads`: the verdicts are made on threads of their own.
  void open(bool threads) { check_.open(threads); }
  // A recipe begins at its start line, which is not compared; its lines
  // follow as copied; it ends.
  void begin() { check_.begin(); }
  void text(std::string_view bytes) { check_.text(bytes); }
  void end() { check_.end(); }
  // Takes the verdict of the oldest recipe ended and not yet judged: whether
  // it repeats an earlier one. Returns false when it has not come, unless
  // `wait` says to wait for it; false too when no recipe waits.
  // With a catalogue, a recipe that the catalogue held before the run is
  // repeated too.
  bool next(bool& repeated, bool wait) {
    bool held = false;
    if (catalog_ != nullptr && !catalog_->heldbefore(held, wait)) return false;
    if (!check_.next(repeated, wait)) return false;
    if (catalog_ != nullptr) catalog_->take();
    repeated = repeated || held;
    return true;
  }
  // The catalogue that the recipes are looked up in too.
  void lookin(Catalog& catalog) { catalog_ = &catalog; }
  // Memory ran short: every recipe after is kept.
  bool failed() const { return check_.failed(); }

 private:
  DuplicateCheck check_;
  Catalog* catalog_ = nullptr;
};

}  // namespace rc

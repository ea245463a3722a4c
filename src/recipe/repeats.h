// Whether a recipe repeats an earlier recipe of the run, by the index's
// duplicate rule: the same title and the same lines, the start, end, title,
// categories and yield lines aside, blanks collapsed and letters in any
// case. The recipe-only file of --unique leaves such recipes out.
#pragma once

#include <cstdint>
#include <string_view>

#include "recipe/index.h"

namespace rc {

class Repeats {
 public:
  // A recipe begins at its start line, which is not compared.
  void begin() { check_.begin(); }
  // Its lines as copied, told as the index is told them.
  void text(std::string_view bytes) { check_.text(bytes); }
  // The recipe, number `n`, ended: whether an earlier recipe of the run was
  // the same. The first of its kind is remembered.
  bool repeated(std::uint32_t n) { return check_.end(n) != 0; }

 private:
  DuplicateCheck check_;
};

}  // namespace rc

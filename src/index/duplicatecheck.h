// The index's duplicate check apart from the index, for --unique: whether
// each recipe repeats an earlier recipe of the run, by the same rule and
// the same keyed digest as the index's duplicate_of.
#pragma once

#include <memory>
#include <string_view>

namespace rc {

// The copier tells it each recipe as it tells the index; the verdicts come
// back in the order of the recipes, made on threads of the check's own
// (gatherers as the index's, and the digest table after them), or in the
// caller's thread.
class DuplicateCheck {
 public:
  DuplicateCheck();
  DuplicateCheck(const DuplicateCheck&) = delete;
  DuplicateCheck& operator=(const DuplicateCheck&) = delete;
  ~DuplicateCheck();

  // Starts the check; `threads`: on threads of its own.
  void open(bool threads);
  // A recipe begins; its lines follow as the index is told them; it ends.
  void begin();
  void text(std::string_view bytes);
  void end();
  // Takes the verdict of the next recipe whose verdict is not taken yet:
  // whether it repeats an earlier recipe of the run (the first of its kind is
  // remembered). Returns false when it has not come; with `wait`, it waits
  // for it, which must have ended.
  bool next(bool& repeated, bool wait);
  // Whether memory ran short for it; every verdict after is "not repeated".
  bool failed() const;

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace rc

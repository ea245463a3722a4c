// The recipe-only file of --unique: each recipe's bytes wait until the
// duplicate check tells whether it repeats an earlier recipe of the run, and
// then go to the file or are left out, in the order of the recipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "index/duplicatecheck.h"
#include "io/lines.h"
#include "io/pending.h"
#include "io/writer.h"

namespace rc {

// The recipes waiting for their verdicts: the one being copied, whose
// recipe-only bytes are kept back while it is open, and the recipes ended
// before it, in a ring whose slots keep their room for the recipes after.
// The copier tells it each recipe's text as it tells the index; the check
// judges it by the index's duplicate rule, on threads of its own or in the
// caller's.
class Waiting {
 public:
  // A recipe whose recipe-only bytes pass this many is written as it comes,
  // repeated or not, after the recipes before it, so that what is kept back
  // stays bounded.
  static constexpr std::size_t holdcap = std::size_t{1024} * 1024;
  // The recipes ended and still waiting for their verdicts hold at most
  // about this many bytes, each counted with the room of its slot besides:
  // past it, the verdicts are waited for.
  static constexpr std::size_t undecidedcap = std::size_t{512} * 1024;
  static constexpr std::size_t undecidedroom = 256;

  Waiting() = default;
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  virtual ~Waiting() = default;

  // Starts the check; `threads`: on threads of its own.
  void open(bool threads) { check_.open(threads); }
  // The catalogue the recipes are looked up in too: a recipe it held before
  // the run is left out as a repeat.
  void lookin(Catalog& catalog) { catalog_ = &catalog; }

  // A recipe begins at its start line, which the check does not compare;
  // its recipe-only bytes are kept back from now on.
  void begin() {
    check_.begin();
    holding_ = true;
  }
  // The recipe's lines as copied, for the check.
  void text(std::string_view bytes) { check_.text(bytes); }
  // Whether the recipe being copied keeps its recipe-only bytes back: it is
  // open, and it has not outgrown `holdcap`.
  bool holding() const { return holding_; }
  // The recipe-only bytes of the recipe being copied: lent from the
  // reader's buffer, copied, or a text of the system's own. They are kept
  // back while holding(), else they go to `out` as they come. Once they
  // pass `holdcap`, the recipes before it are settled and what was kept
  // back goes to `out`, as every later byte of the recipe does.
  void lend(std::string_view bytes, Writer& out);
  void put(std::string_view bytes, Writer& out);
  void puttext(std::string_view text, Eol eol, Writer& out);
  // The recipe ends: it waits behind the recipes before it, and those whose
  // verdicts have come go to `out` or are left out, in order, waiting for
  // verdicts while what waits passes `undecidedcap`.
  void end(Writer& out);
  // Waits for every verdict still to come and settles its recipe.
  void settle(Writer& out) { take(out, true); }

  // Whether it keeps back no bytes at all, lent or copied.
  bool empty() const { return !holding_ && count_ == 0; }
  // Copies every byte it was lent into stores of its own: the reader is
  // about to move on from its buffer.
  void keep();

  // The recipes ended whose verdicts have not been taken, and the bytes
  // they count against `undecidedcap`.
  std::size_t size() const { return count_; }
  std::size_t bytes() const { return bytes_; }
  // The recipes left out of the file as repeats.
  std::int64_t leftout() const { return leftout_; }
  // Memory ran short for the check: every recipe after is kept.
  bool failed() const { return check_.failed(); }

 protected:
  // The verdict of the oldest recipe ended and not yet judged: whether it
  // repeats an earlier one of the run, or one the catalogue held before it.
  // Returns false when it has not come, unless `wait` says to wait for it;
  // false too when no recipe is to be judged. The check's and the
  // catalogue's, unless a test gives verdicts of its own.
  virtual bool verdict(bool& repeated, bool wait);

 private:
  // A recipe ended: its recipe-only bytes, or none when it outgrew
  // `holdcap` and went to the file as it came.
  struct Slot {
    Pending bytes;
    bool outgrew = false;
  };

  // Takes the verdicts that have come, or with `all` every one, and settles
  // their recipes in order.
  void take(Writer& out, bool all);
  // The recipe being copied goes to the file as it comes once it passes
  // `holdcap`.
  void bound(Writer& out);

  Pending recipe_;  // the recipe-only bytes of the recipe being copied
  bool holding_ = false;
  // The recipes ended, `count_` of them from `first_` on.
  std::vector<Slot> ring_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  std::int64_t leftout_ = 0;
  DuplicateCheck check_;
  Catalog* catalog_ = nullptr;
};

}  // namespace rc

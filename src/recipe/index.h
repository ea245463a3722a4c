// The index of an archive: one JSON object a line for every recipe copied,
// telling its title, categories and yield, whom it is credited to, where it
// stands in the input, how many continuations were joined into it, what
// went wrong with it, and which earlier recipe it repeats. The copier tells
// it what it copies; the entries are made from that on a thread of the
// index's own, so that the line loop is not held up. It changes nothing that
// is written elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/lines.h"
#include "recipe/credit.h"

namespace rc {

class Writer;

// How a recipe ended, as the index tells it.
enum class Notice : std::uint8_t { none, unexpected, missing };

// Turns bytes into UTF-8: what is valid UTF-8 already stays, and every other
// byte is taken as code page 437, the code page of the captures.
std::string asutf8(std::string_view bytes);

// Appends `text`, which is UTF-8, as a JSON string.
void appendjson(std::string& out, std::string_view text);

// What the copier tells the index, one recipe at a time.
class Index {
 public:
  Index();
  Index(Index&&) noexcept;
  Index& operator=(Index&&) noexcept;
  ~Index();

  // Writes the entries to `out`, which from now on only the index writes to,
  // until close(). `behind`: the entries are made on threads of their own.
  void open(Writer& out, bool behind);
  // A recipe begins at its start line.
  void begin(const Line& start);
  // A piece of the recipe as copied, or a run of its whole lines.
  void line(const Line& piece) { text(piece.raw()); }
  void lines(std::string_view run) { text(run); }
  // One more continuation was joined into the recipe.
  void joined() { ++joins_; }
  // The recipe, number `n`, ended; its input runs to byte `end`, on physical
  // line `endline`.
  void finish(std::uint32_t n, const CreditParts& credit, Notice notice, std::uint64_t end,
              std::uint64_t endline);
  // Waits until every entry is made and handed to the writer. Returns false
  // when one could not be made for want of memory.
  bool close();

 private:
  struct Work;
  void text(std::string_view bytes);

  std::unique_ptr<Work> work_;
  std::uint32_t joins_ = 0;
  std::string record_;
};

// The index's duplicate check, apart from the index: the copier tells it
// each recipe as it tells the index, and the verdicts come back in the order
// of the recipes, made on threads of the check's own (gatherers as the
// index's, and the duplicate table after them), or in the caller's thread.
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

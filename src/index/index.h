// The index of an archive: one JSON object a line for every recipe copied,
// telling its title, categories and yield, whom it is credited to and when
// that was posted, where it stands in the input, how many continuations were
// joined into it, what went wrong with it, and which earlier recipe it
// repeats. The copier tells it what it copies; it changes nothing that is
// written elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/lines.h"

namespace rc {

class Writer;

// How a recipe ended, as the index tells it.
enum class Notice : std::uint8_t {
  none,
  unexpected,  // the next recipe began first
  missing,     // its continuation did not come
  ended,       // the input ended before its end line
};

// Where a recipe's credit came from.
enum class Credited : std::uint8_t { blank, header, text };

// What the copier knows of a recipe at its end.
struct RecipeEnd {
  std::uint32_t n = 0;  // its number, as the summary counts it
  Credited credit = Credited::blank;
  // Whom it is credited to and the date, as the index shows them: blanks at
  // either end dropped; empty when there is none.
  std::string_view sender;
  std::string_view date;
  Notice notice = Notice::none;
  std::uint64_t end = 0;      // its input runs to this byte
  std::uint64_t endline = 0;  // on this physical line
};

// What the copier tells the index, one recipe at a time.
class Index {
 public:
  Index();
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
  // The recipe ended.
  void finish(const RecipeEnd& end);
  // Waits until every entry is made and handed to the writer. Returns false
  // when one could not be made for want of memory.
  bool close();

 private:
  struct Work;
  void text(std::string_view bytes);

  std::unique_ptr<Work> work_;
  std::uint32_t joins_ = 0;
};

}  // namespace rc

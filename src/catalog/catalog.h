// The archive's catalogue: an SQLite database that each run adds its
// capture and its recipes to, in one transaction, with full-text search over
// them and the digest that finds a repost of a recipe an earlier capture
// brought. The copier tells it each recipe as it tells the index, and its
// text as the recipe-only file has it; the rows are made and inserted on
// threads of the catalogue's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "index/index.h"
#include "io/lines.h"

namespace rc {

// What the capture's row names besides its recipes: empty for a file the
// run does not write.
struct CaptureNames {
  std::string input;
  std::string credited;
  std::string recipes;
  std::string index;
};

// How adding a run's recipes ended.
enum class Added : std::uint8_t {
  added,     // committed
  nomemory,  // memory ran short: nothing was added
  failed,    // SQLite failed (the reason is told): nothing was added
};

class Catalog {
 public:
  // How long a run waits for a catalogue another run is adding to.
  static constexpr int waitms = 60 * 1000;
  // The most bytes of UTF-8 of a recipe's text the catalogue keeps.
  static constexpr std::size_t textcap = std::size_t{1024} * 1024;

  Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;
  // A catalogue still open is left as it was: a new one is removed, with
  // its side files.
  ~Catalog();

  // Opens the catalogue `name` and takes its write lock, waiting up to
  // `wait` milliseconds for another run's. `created`: the run has just
  // created it as an empty file, to be made a new catalogue. Returns false
  // with the reason in `why` when it is no catalogue this program can add
  // to, and then leaves it as it was (a new one is removed).
  bool open(const std::string& name, bool created, int wait, std::string& why);
  // Begins the capture's rows: the recipes' rows are made and inserted on
  // threads of their own when `threads`. Returns false, with the reason,
  // when SQLite fails.
  bool start(const CaptureNames& names, bool threads, std::string& why);
  // Whether the run adds to a catalogue.
  bool on() const { return started_; }

  // A recipe begins at its start line; the index's text of it follows (its
  // lines after the start line, as copied), its text as the recipe-only
  // file holds it, the continuations joined, and its end.
  void begin(const Line& start);
  void line(const Line& piece) { lines(piece.raw()); }
  void lines(std::string_view run);
  void kept(std::string_view bytes);
  // A text of the program's own, '\n' for its line ends, written as `eol`.
  void kepttext(std::string_view text, Eol eol);
  void joined() { ++joins_; }
  void finish(const RecipeEnd& end);

  // With --unique: whether the oldest recipe ended whose answer is not taken
  // yet was in the catalogue before this run. Returns false when the answer
  // has not come; with `wait`, it waits for it. The answer stays until
  // taken by take().
  bool heldbefore(bool& held, bool wait);
  void take();

  // Inserts what is left, then writes the capture's row and commits.
  // `bytes`: the bytes read. After `failed`, `why` tells why.
  Added commit(std::uint64_t bytes, std::string& why);
  // Gives the run's rows up: an existing catalogue stays as it was, a new
  // one goes with its side files.
  void abandon();

  // The names of a catalogue's side files, which SQLite makes beside it.
  static constexpr const char* sidefiles[] = {"-wal", "-shm", "-journal"};

 private:
  struct Work;
  std::unique_ptr<Work> work_;
  bool started_ = false;
  std::uint32_t joins_ = 0;
  // The recipe's kept bytes so far.
  std::size_t keptbytes_ = 0;
};

}  // namespace rc

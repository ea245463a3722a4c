// Finding runs of plain lines: lines that no routine would do anything with
// but count and copy. A long run is copied and counted in one step, so that
// the common lines of a capture cost a few instructions each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rc {

// What makes a line plain depends on where the line loop is.
enum class Plain {
  text,    // between recipes, with header scanning on
  nohead,  // between recipes, with header scanning off
  recipe,  // inside a recipe, titles not shown
  titled,  // inside a recipe, titles shown: a line that holds "TITLE" matters too
};

// Where the title lines of a run stand, with titles shown: where each line
// that holds a mark of a title ("TIT" in any case) begins and ends in the
// buffer, in order, each line once. A mark beyond the room (a line may hold several)
// ends the run before its line instead.
struct Titles {
  static constexpr std::size_t most = 128;
  std::size_t n = 0;
  std::size_t at[most];   // where each line begins
  std::size_t end[most];  // where its line end (its LF) is
  std::size_t ended = 0;  // how many of the lines have their line end found
};

struct Run {
  std::size_t bytes = 0;  // the run's length, line ends included
  std::size_t lines = 0;  // how many lines it holds
  std::size_t last = 0;   // where its last line begins
};

// The scan has a portable way and, where the processor has them, vector ways;
// all give the same runs. `best` takes the fastest this processor can;
// canuse() tells which ways it has.
enum class Way { best, portable, sse2, avx2 };
bool canuse(Way way);

// Returns the longest run of whole lines at the start of `buf` that are
// plain. It errs on the careful side: a line it does not take may still be
// plain, but every line it takes is a single piece ending in a line end, is
// no start line, and, by the kind of run, no trigger line of a header, no end
// line and no line that says the recipe is continued. It looks no further
// than a piece and two blocks of 64 bytes past the run, whatever follows.
// With `titles`, a run of the `titled` kind takes the lines that could show a
// title too, and tells where they are in `titles`; without, it ends before
// the first such line, as before any line that matters.
Run plainrun(std::string_view buf, Plain kind, Way way = Way::best, Titles* titles = nullptr);

// The marks of a message header's lines, made as a run's blocks are: for
// the 64 bytes at `p`, a bit for each LF, and one for each place where
// "Date:" or "From:" may begin (where "Da" or "Fr" does), byte i to bit i.
// 65 bytes must be readable at `p`.
struct HeaderMarks {
  std::uint64_t lf = 0;
  std::uint64_t field = 0;
};
HeaderMarks headermarks(const char* p, Way way = Way::best);

}  // namespace rc

// The recipe routines: the markers that tell where recipes start and end,
// the copier with its splice of continued recipes, and the header capture.
// They work on the run state; the run driver calls them.
#pragma once

#include <string_view>

#include "io/lines.h"
#include "recipe/state.h"

namespace rc {

// The start-line test: five dashes or five M's first, and the recipe
// program's name.
bool startline(const Line& line);
// The start-line test of the current line, made once for each line: what it
// said is kept until the next line is read.
inline bool startcurrent(RunState& st) {
  if (st.startis == RunState::Known::untested) {
    st.startis = startline(st.current) ? RunState::Known::start : RunState::Known::other;
  }
  return st.startis == RunState::Known::start;
}
// The end lines: "---" first and nothing but dashes and blanks; or "MMMMM"
// somewhere and nothing but M's, dashes and blanks.
bool dashendline(const Line& line);
bool mendline(const Line& line);
// The line says the recipe goes on in another message; it starts a splice
// unless it says where it came from.
bool saysmore(const Line& line);
bool startssplice(const Line& line);
// The line may open a message header: it begins a line, and holds nineteen
// '=' or begins with a byte above 127 (a frame of box-drawing characters).
bool opensheader(const Line& line);
// The sender field of a header line: from its first "From:" to its line end
// or its first two blanks in a row; empty when it holds no "From:".
std::string_view senderfield(const Line& line);
// The same from the "From:" that begins at `at` of `body`.
std::string_view senderat(std::string_view body, std::size_t at);
// Whether two sender fields name one sender: after "From:", with blanks at
// either end dropped and the letters a to z taken as upper case, one begins
// with the other.
bool samesender(std::string_view a, std::string_view b);
// Copies the recipe that begins at the current line, and its credit line.
void copyrecipe(RunState& st);
// Shows the title of a recipe line that holds "TITLE" in any case: the text
// after the line's first ':', upper-cased and cut to 50 characters, and a
// line end; on a terminal each control byte of it shows as '?'. `body` is
// the line without its line end; the line itself is left as read.
void showtitle(RunState& st, std::string_view body);
// How a continuation splice ended.
enum class Splice {
  joined,   // the recipe goes on with the current line, the continued text's first
  given,    // no next header was found: the line that said "continued" is current again
  cut,      // a start line cut the recipe short; it is the current line
  missing,  // the next message is another sender's: the recipe ends, its notice
            // written, and no line is current; the message is held to be read next
};
// Joins a recipe continued in the next message, from the current line that
// says so.
Splice splice(RunState& st);
// Copies a message header that begins at the current line, if it is one,
// and takes the credit line from its sender and date.
void copyheader(RunState& st);

// The notices and the trailer the recipe routines write.
inline constexpr std::string_view unexpectedend = "  \n    Unexpected end of recipe";
inline constexpr std::string_view missingpart = " \n    Recipe continuation is missing";
inline constexpr std::string_view bottom = "-----\n";

}  // namespace rc

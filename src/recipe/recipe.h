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
// The end lines: "---" first and nothing but dashes and blanks; or "MMMMM"
// somewhere and nothing but M's, dashes and blanks.
bool dashline(const Line& line);
bool mline(const Line& line);
// The line says the recipe goes on in another message; it starts a splice
// unless it says where it came from.
bool saysmore(const Line& line);
bool startssplice(const Line& line);
// Copies the recipe that begins at the current line, and its credit line.
void copyrecipe(RunState& st);
// Returns false when a start line cut the recipe short; the current line is
// then that start line. Otherwise the recipe goes on with the current line.
bool skiptonext(RunState& st);
// Copies a message header that begins at the current line, if it is one,
// and takes the credit line from its sender and date.
void copyheader(RunState& st);

// The notices and the trailer the recipe routines write.
inline constexpr std::string_view unexpectedend = "  \n    Unexpected end of recipe";
inline constexpr std::string_view missingpart = " \n    Recipe continuation is missing";
inline constexpr std::string_view bottom = "-----\n";

}  // namespace rc

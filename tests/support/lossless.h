// The lossless property: the credited file is the input with only the
// program's own texts put in (credit lines, the two notices and the "-----"
// trailer), less the runs of lines that a continuation splice drops. Each
// dropped run begins with a line that says the recipe is continued in the
// next message, and is the one run a splice from there drops: up to the first
// line after the next header found within twenty lines for its top and twenty
// for its bottom (and the line naming the previous message), or up to a start
// line met on the way, with the notice of a missing part in its place. A
// splice that finds no header drops nothing.
//
// The texts must stand where they belong, too: exactly one credit line after
// each recipe's last copied line and before the line that ends it, notices and
// drops inside recipes only, and every text ending its lines like the line
// read last before it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rc::test {

struct Verdict {
  bool ok = false;
  std::string why;           // where the match failed, when it did
  std::size_t pieces = 0;    // pieces of the input
  std::size_t dropped = 0;   // pieces dropped by splices
  std::size_t inserted = 0;  // texts put in
  std::size_t states = 0;    // steps the search took, a sense of its cost
};

// Checks the property. With `credits` (the credit line with '\n' for its
// line ends) every credit line must be exactly that one; without it, as when
// headers set the credit, a credit line is any line end, two blanks, at
// least 38 bytes and at most 78 characters (a valid UTF-8 sequence or else
// one byte), a line end and, for a short date, one more line end.
// A text cut into pieces as the program reads it: at most 179 characters
// each, line end included, a CR LF counted as one.
std::vector<std::string_view> pieces(std::string_view text);

// Whether a piece is a start line, as the checker judges it.
bool isstartline(std::string_view piece);

Verdict checklossless(std::string_view input, std::string_view credited,
                      const std::optional<std::string>& credits);

}  // namespace rc::test

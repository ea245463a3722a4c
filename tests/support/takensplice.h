// The splice taken piece by piece: each piece read is taken from the held
// store or the input, kept, and given back when the splice gives up. It is
// the plain reading of how a continued recipe is joined, against which the
// program's splice, which reads the held pieces in place, is compared.
#pragma once

#include "recipe/recipe.h"

namespace rc::test {

// Joins a recipe continued in the next message, from the current line that
// says so, as rc::splice does.
Splice takensplice(RunState& st);

}  // namespace rc::test

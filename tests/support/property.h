// The property every input must keep, whatever its bytes: the first byte
// chooses the command-line options and the reader's buffer, and whether runs
// into a catalogue are checked too; the rest is the input. Used by the
// fuzzer and by the tests that replay its seeds and past findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rc::test {

// Runs the filter on the input and checks it. Returns false, with the
// reason in `why`, when the credited file is not the input with only the
// program's own texts added and spliced continuations left out, when fewer
// lines were counted than the input holds, when a recipe-only file was
// written without being asked for, or, when the first byte asks for it, when
// runs into a catalogue break what catalogwrong checks.
bool holds(const std::uint8_t* data, std::size_t size, std::string& why);

struct Outcome;
// What is wrong with the index of a run on `input`, or "": it must hold one
// JSON object a line for each recipe counted, in order, each pointing at its
// recipe's start line and last line.
std::string indexwrong(std::string_view input, const Outcome& o);

// What is wrong with a run on `input` with --unique added to `words`, or "":
// beside the same run with -o, it must write the same credited file, index,
// titles and counts, print the same summary but for the line of the recipes
// left out, and its recipe-only file must be that of -o less the recipes the
// index names duplicates, those over 1 MiB there aside. `bufsize` as for
// runfilter.
std::string uniquewrong(std::string_view input, const std::vector<std::string>& words,
                        std::size_t bufsize = 0);

// What is wrong with runs on `input` that add to a new catalogue, in a
// folder of their own, with -o and an index added to `words`, or "": the
// first must write and count what the run without it does, print the same
// summary with the catalogue's line, and leave one capture with a row for
// each recipe where its index entry points, naming an earlier recipe where
// the entry does; run twice more with --unique, with threads and without,
// each must leave out every recipe of 1 MiB or less, change nothing else,
// and add rows that all name an earlier recipe. `bufsize` as for runfilter.
std::string catalogwrong(std::string_view input, const std::vector<std::string>& words,
                         std::size_t bufsize = 0);

// The summary of a run without an index, `messages`, as a run with the index
// `name` prints it when the index was written in full: with the line that
// names the index just before the count of recipes.
std::string withindexline(std::string messages, std::string_view name);

}  // namespace rc::test

// The copy state: what the recipe routines of one run read, write, count
// and know, and reading and writing its current line. One RunState lives for
// one run; every routine takes it by reference, so a test starts from a
// fresh one. What only run control needs (names, messages, the date, the
// ways of the I/O) is kept apart, in the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "catalog/catalog.h"
#include "index/index.h"
#include "io/reader.h"
#include "io/writer.h"
#include "recipe/credit.h"
#include "recipe/held.h"
#include "recipe/plainrun.h"
#include "recipe/waiting.h"

namespace rc {

enum class Splice;

// What a run asks of the recipe routines; the command line sets it.
struct Options {
  bool recipeonly = false;  // write the recipe-only file (-o or -f)
  bool noheader = false;    // no header scan: -l or -r gave the credit text
  bool titles = false;      // show each title on standard error (-t)
  bool index = false;       // write the index (--index=FILE)
  bool unique = false;      // leave repeated recipes out of the recipe-only file (--unique)
};

struct RunState {
  // The current line, and whether it has been written to the credited file
  // already. A routine that reads returns with a line it has not written,
  // except at the end of the input and after a run of plain lines, whose
  // last line it leaves current and written. A splice that gave the next
  // message back leaves no line current, and `currentwritten` set, so that
  // the driver goes on with the lines held.
  Line current;
  bool currentwritten = false;
  // What the start-line test said of the current line, once a routine asked:
  // each line is tested once, however many routines ask.
  enum class Known : std::uint8_t { untested, start, other };
  Known startis = Known::untested;
  // Whether the current line is one read again from `held`: it is a copy,
  // so it is written by copying, never lent.
  bool replayed = false;
  // The input has ended (or failed); only held lines are left to read.
  bool inputended = false;
  // A read that found the end of the input has been counted as a line read;
  // it is counted once in a run.
  bool endcounted = false;
  // Lines given back by a splice that found no continuation, read again
  // before any more of the input.
  HeldLines held;
  // What a splice found of the pieces the reader has buffered after them.
  AheadPieces ahead;
  // The line end most recently read; the system's own texts end their lines
  // with it.
  Eol eol = Eol::lf;
  // The piece read last from the input had no line end, so the next one
  // goes on its line.
  bool openline = false;

  // The credit line and its parts, made when first asked for; '\n' stands
  // for the line end, written as `eol`.
  Credit credit;
  // The sender of the message the line loop is in: the "From:" field of the
  // last header that set the credit line, up to its first double blank, as
  // found (not padded or cut). A continued recipe must come from the same
  // sender. Empty (a field always holds "From:") when that header named
  // only a date, or when -l or -r set the credit line.
  std::string sender;

  // Where the next piece of the input begins: its offset, and how many line
  // ends came before it.
  std::uint64_t inat = 0;
  std::uint64_t inlf = 0;

  std::int64_t linesread = 0;     // lines read
  std::int64_t lineswritten = 0;  // lines written to the credited file

  // The input and the two outputs. The writers hold lines lent from the
  // reader's buffers until they settle, so they are declared after the
  // reader: they are closed and gone before it lets its bytes go.
  LineReader input;
  Writer creditout;  // the credited file
  Writer recipeout;  // the recipe-only file
  Writer indexout;   // the index
  Index index;

  // With --unique, the recipe-only bytes of each recipe, kept back until its
  // verdict tells whether it repeats an earlier one.
  Waiting waiting;

  std::int64_t recipes = 0;  // recipes copied
  // Standard error is a terminal: the control bytes of a shown title are
  // shown as '?', so that a title cannot drive the terminal.
  bool ttytitles = false;
  // Whether runs of plain lines are counted and copied in one step. Without
  // it every line takes the routines' own path; the output is the same.
  bool quick = true;
  // A splice of a test's own, used in place of the program's to compare the
  // two on the same run; a run of the program has none.
  Splice (*splicewith)(RunState&) = nullptr;
  Options opt;
  std::FILE* titleout = stderr;  // where -t shows the titles
  // The catalogue of --catalog, which is told each recipe and its text as
  // the recipe-only file has it, with or without that file.
  Catalog catalog;

  RunState() { sender.reserve(creditcap); }
};

// Reads the next piece into the current line, a held one first, tracks its
// line end and counts it as read unless it was counted before. Returns false
// at the end of the input, on a read error or once the credited file has
// failed; the current line then stays as it was and the run reads no more.
bool readline(RunState& st);

// As readline, but reads a new piece of the input whatever is held; the
// held pieces stay as they are.
bool readfrominput(RunState& st);

// Counts a read that found the end of the input, the first time only.
void countend(RunState& st);

// As readline, but a read that finds the end of the input is counted too, as
// the header scan and the splice count their reads; only the first such read
// of a run is counted.
bool readcountingend(RunState& st);

// Passes over the next `pieces` pieces of the input, `bytes` in all, as
// read and dropped: they are counted as read, `lineends` of them ended
// their lines, and the last had a line end unless `open`. Only while the
// reader is steady() for them; the line end read last and the current
// line stay as they were.
void passpieces(RunState& st, std::size_t bytes, std::size_t pieces, std::size_t lineends,
                bool open);

// Whether another piece of the input itself can be read, whatever is held,
// without reading it.
bool inputleft(RunState& st);

// Hands the current line to `w` as read: lent when it lies in the reader's
// buffer, copied when it was read again from the held lines.
void passline(const RunState& st, Writer& w);

// The recipe-only file's bytes: lent or copied to it, or, with --unique,
// handed to `waiting`, which keeps them back while their recipe waits for
// its verdict. The current line goes as passline hands it on.
void recipelend(RunState& st, std::string_view bytes);
void recipetext(RunState& st, std::string_view text);
void passrecipeline(RunState& st);

// Whether the recipe-only bytes are wanted: for the recipe-only file, or
// for the catalogue's text.
inline bool recipebytes(const RunState& st) {
  return st.opt.recipeonly || st.catalog.on();
}

// Writes the current line to the credited file as read and counts it.
void writeline(RunState& st);

// Copies and counts the run of plain lines that follows the current line;
// the last of them becomes the current line, written. Inside a recipe the run
// goes to the recipe-only file too, when there is one.
void copyplainrun(RunState& st, Plain kind);

}  // namespace rc

// The run state of recipecredit and the routines that share it. One RunState
// lives for one run; every routine takes it by reference, so a test starts
// from a fresh one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "io/lines.h"

namespace rc {
// The kinds of plain-line run (recipe/plainrun.h).
enum class Plain;
}  // namespace rc

namespace rc {

// The room of the credit line and of the header fields it is made from: as
// long as a line of the input can be, and more than a credit line needs.
inline constexpr std::size_t creditcap = 181;

struct RunState {
  // The current line. `written` tells whether a routine has already written
  // it to the credited file; only at the end of the input can that be so when
  // a routine returns.
  Line gotit;
  bool written = false;
  // The input has ended (or failed); no routine reads again.
  bool eof = false;
  // The line end most recently read; the system's own texts end their lines
  // with it.
  Eol eol = Eol::lf;

  // The credit line: a line end, two blanks, a left and a right part, a line
  // end; '\n' stands for the line end, written as `eol`.
  std::string credits;

  std::int64_t lines = 0;    // lines read
  std::int64_t linecnt = 0;  // lines written to the credited file

  LineReader infptr;
  Writer mmfptr;   // the credited file
  Writer mmfptr2;  // the recipe-only file

  int titleout = 0;
  // Whether runs of plain lines are counted and copied in one step. Without
  // it every line takes the routines' own path; the output is the same.
  bool quick = true;
  std::string mon;  // month, 1 to 12, no leading zero
  std::string day;  // day of the month, no leading zero

  std::FILE* out = stdout;  // messages
  std::FILE* err = stderr;  // system errors and titles

  RunState() { credits.reserve(creditcap); }
};

// Upper-cases the letters a to z only; every other byte stays as it is.
constexpr char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Reads the next piece into the current line and tracks its line end.
// Returns false at the end of the input or on a read error; the current line
// then stays as it was and the run reads no more.
bool readline(RunState& st);

// Writes the current line to the credited file as read and counts it.
void writeline(RunState& st);

// Prints a system error: the message, a colon, a blank and the system's text.
void syserr(RunState& st, std::string_view msg, int code);

// Run control.
int runmain(RunState& st, int argc, char** argv);
void display(RunState& st, std::string_view prgname);
void badarg(RunState& st, std::string_view word);
void setparms(RunState& st, char** argv2, int& onlysw, int& noheader, std::string& credits,
              std::string& infile, std::string& outfile, std::string& recfile);
void composecredits(RunState& st, std::string leftstr, std::string rightstr, std::string& credits);
void defaultname(const RunState& st, std::string& name);
bool openit(RunState& st, std::string& outfile, Writer& ptr);
// The line loop: copies the open input to the open output files and returns
// the number of recipes copied.
std::int64_t lineloop(RunState& st, int recipe, int noheader);

// Recipe processing.
int inrecipe(const Line& line);
bool dashend(const Line& line);
bool mend(const Line& line);
bool saysmore(const Line& line);
void copyrecipe(RunState& st, int reconly);
// Returns false when the input ended before the continued text was found.
bool skiptonext(RunState& st, int reconly);
void isheader(RunState& st);
// Copies and counts the run of plain lines that follows the current line;
// the last of them becomes the current line, written.
void skipplain(RunState& st, int reconly, Plain kind);

// The notices and the trailer the recipe routines write.
inline constexpr std::string_view unexpectedend = "  \n    Unexpected end of recipe";
inline constexpr std::string_view missingpart = " \n    Recipe continuation is missing";
inline constexpr std::string_view bottom = "-----\n";

}  // namespace rc

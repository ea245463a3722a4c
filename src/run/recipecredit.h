// The run state of recipecredit and the routines that share it. One RunState
// lives for one run; every routine takes it by reference, so a test starts
// from a fresh one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "io/held.h"
#include "io/lines.h"

namespace rc {
// The kinds of plain-line run (recipe/plainrun.h).
enum class Plain;
}  // namespace rc

namespace rc {

// The room of the credit line and of the header fields it is made from: as
// long as a line of the input can be, and more than a credit line needs.
inline constexpr std::size_t creditcap = 181;

// What the command line asks of a run; setparms fills it.
struct Parms {
  std::string infile;       // the input
  std::string outfile;      // the credited file: wanted, then the name opened
  std::string recipefile;   // the recipe-only file: wanted, then the name opened
  bool recipeonly = false;  // write the recipe-only file (-o or -f)
  bool noheader = false;    // no header scan: -l or -r gave the credit text
  bool titles = false;      // show each title on standard error (-t)
};

// The services a run takes from the system. A run on the file system uses
// these; tests put files held in memory and a fixed date in their place.
class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // Opens the input for reading, and gives the permission bits the outputs
  // are created with. Returns -1 when it cannot be opened or is a folder.
  virtual int openinput(const std::string& name, unsigned& outmode);
  // Creates a file under a name that nothing has yet. Returns -1 with errno
  // set when it cannot, EEXIST when the name is taken.
  virtual int createnew(const std::string& name, unsigned mode);
  // Removes a file this run created and will not write.
  virtual void removecreated(const std::string& name);
  // Today's month (1 to 12) and day of the month.
  virtual void today(int& month, int& day);

  // The system itself.
  static Platform& system();
};

struct RunState {
  // The current line. `written` tells whether a routine has already written
  // it to the credited file; only at the end of the input can that be so when
  // a routine returns.
  Line gotit;
  bool written = false;
  // Whether the current line is one read again from `held`: it is a copy,
  // so it is written by copying, never lent.
  bool replayed = false;
  // The input has ended (or failed); only held lines are left to read.
  bool eof = false;
  // A read that found the end of the input has been counted as a line read;
  // it is counted once in a run.
  bool endcounted = false;
  // Lines given back by a splice that found no continuation, read again
  // before any more of the input.
  HeldLines held;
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

  Parms parms;
  std::int64_t recipes = 0;  // recipes copied
  // Standard error is a terminal: the control bytes of a shown title are
  // shown as '?', so that a title cannot drive the terminal.
  bool ttytitles = false;
  // The permission bits the output files are created with, before the umask:
  // the input's read and write bits, or all of them for an input that is no
  // regular file.
  unsigned outmode = 0666;
  // Whether runs of plain lines are counted and copied in one step. Without
  // it every line takes the routines' own path; the output is the same.
  bool quick = true;
  // The reader's buffer; tests make it small to cross many buffer edges.
  std::size_t readbuf = LineReader::bufsize;
  // How the input is taken (mapped or read, the next window mapped ahead
  // or not) and whether the outputs are written behind on threads of their
  // own. No byte, message or count depends on it; tests compare the ways.
  LineReader::Via via = LineReader::Via::any;
  bool behind = true;
  Platform* platform = &Platform::system();
  std::string mon;  // month, 1 to 12, no leading zero
  std::string day;  // day of the month, no leading zero

  std::FILE* out = stdout;  // messages
  // The errno of the first flush of `out` that failed, or 0: the stream
  // keeps only that it failed, and the run must say why at its end.
  int outerr = 0;
  std::FILE* err = stderr;  // system errors and titles

  RunState() { credits.reserve(creditcap); }
};

// Upper-cases the letters a to z only; every other byte stays as it is.
constexpr char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Reads the next piece into the current line, a held one first, tracks its
// line end and counts it as read unless it was counted before. Returns false
// at the end of the input or on a read error; the current line then stays as
// it was and the run reads no more.
bool readline(RunState& st);

// As readline, but a read that finds the end of the input is counted too, as
// the header scan and the splice count their reads; only the first such read
// of a run is counted.
bool readcountingend(RunState& st);

// Hands the current line to `w` as read: lent when it lies in the reader's
// buffer, copied when it was read again from the held lines.
void passline(const RunState& st, Writer& w);

// Writes the current line to the credited file as read and counts it.
void writeline(RunState& st);

// Flushes the messages, and keeps why when that fails.
void flushout(RunState& st);

// Prints a system error: the message, a colon, a blank and the system's text.
void syserr(RunState& st, std::string_view msg, int code);

// Run control. runmain is one whole run, from the command line to the
// summary; it returns the exit status.
int runmain(RunState& st, int argc, char** argv);
void display(RunState& st, std::string_view prgname);
void badarg(RunState& st, std::string_view word);
// Reads the command line (the program's name first, a null last) into
// st.parms, the default names first, and composes the first credit line into
// st.credits.
void setparms(RunState& st, char** argv);
void composecredits(RunState& st, std::string leftstr, std::string rightstr);
// The default name for `prefix` ("MM" or "MR"): the prefix, the month and
// the day in two digits each, and ".1".
std::string defaultname(const RunState& st, std::string_view prefix);
// The stem of the numbered alternates of `name`: the name up to and including
// the first '.' of its last part, or the whole name and a '.'.
std::string alternatestem(const std::string& name);
bool openit(RunState& st, std::string& outfile, Writer& ptr);
// The line loop: copies the open input to the open output files and counts
// the recipes copied.
void lineloop(RunState& st);

// Recipe processing.
int inrecipe(const Line& line);
bool dashend(const Line& line);
bool mend(const Line& line);
bool saysmore(const Line& line);
bool startssplice(const Line& line);
void copyrecipe(RunState& st);
// Returns false when a start line cut the recipe short; the current line is
// then that start line. Otherwise the recipe goes on with the current line.
bool skiptonext(RunState& st);
void isheader(RunState& st);
// Copies and counts the run of plain lines that follows the current line;
// the last of them becomes the current line, written. Inside a recipe the run
// goes to the recipe-only file too, when there is one.
void skipplain(RunState& st, Plain kind);

// The notices and the trailer the recipe routines write.
inline constexpr std::string_view unexpectedend = "  \n    Unexpected end of recipe";
inline constexpr std::string_view missingpart = " \n    Recipe continuation is missing";
inline constexpr std::string_view bottom = "-----\n";

}  // namespace rc

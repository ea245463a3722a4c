// Run control: the entry of one run, the command line, the output files and
// the messages. It sits on top of the recipe routines and the run state.
#pragma once

#include <string>
#include <string_view>

#include "io/reader.h"
#include "io/writer.h"
#include "recipe/recipe.h"
#include "recipe/state.h"

namespace rc {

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
  virtual void discard(const std::string& name);
  // Today's month (1 to 12) and day of the month.
  virtual void today(int& month, int& day);

  // The system itself.
  static Platform& system();
};

// Creates a new file of the system under a name that nothing has yet, not
// following a symbolic link, as every output is created. Returns its
// descriptor, or -1 with errno set (EEXIST when the name is taken). The
// caller notes the file, with the signals held, for removal on a signal.
int createexclusive(const std::string& name, unsigned mode);

// What the command line names; setparms fills it.
struct Parms {
  std::string infile;       // the input
  std::string outfile;      // the credited file: wanted, then the name opened
  std::string recipefile;   // the recipe-only file: wanted, then the name opened
  std::string indexfile;    // the index: wanted, then the name opened
  std::string catalogfile;  // the catalogue, or empty
};

// One run of the program: the copy state its recipe routines share, and
// what only run control needs: the names, the messages' streams, the date
// and the ways of the I/O. A test starts from a fresh one.
struct Invocation {
  RunState st;
  Parms parms;
  int month = 0;  // today's month, 1 to 12
  int day = 0;    // today's day of the month
  // The permission bits the output files are created with, before the umask:
  // the input's read and write bits, or all of them for an input that is no
  // regular file.
  unsigned outmode = 0666;
  // The reader's buffer; tests make it small to cross many buffer edges.
  std::size_t readbuf = LineReader::bufsize;
  // Whether a regular input is read ahead on a thread of the reader's own,
  // and whether the outputs are written behind on threads of their own. No
  // byte, message or count depends on either; tests compare the ways.
  bool ahead = true;
  bool behind = true;
  std::FILE* out = stdout;  // messages
  // The errno of the first flush of `out` that failed, or 0: the stream
  // keeps only that it failed, and the run must say why at its end.
  int outerrno = 0;
  std::FILE* err = stderr;  // system errors, and the titles
};

// Flushes the messages, and keeps why when that fails.
void flushout(Invocation& run);

// Prints a system error: the message, a colon, a blank and the system's text.
void syserr(Invocation& run, std::string_view msg, int code);

// Run control. runmain is one whole run, from the command line to the
// summary; it returns the exit status.
int runmain(Invocation& run, int argc, char** argv, Platform& sys = Platform::system());
void showusage(Invocation& run, std::string_view prgname);
// What --help adds after the usage screen: a line for each option the
// screen does not name, and where the manual tells more of it.
void showoptionsbeyond(Invocation& run);
void badarg(Invocation& run, std::string_view word);
// Reads the command line (the program's name first, a null last) into
// run.parms, the default names first, and composes the first credit line into
// run.st.credit.
void setparms(Invocation& run, char** argv);
void composecredits(Invocation& run, std::string leftstr, std::string rightstr);
// The default name for `prefix` ("MM" or "MR"): the prefix, the month and
// the day in two digits each, and ".1".
std::string defaultname(const Invocation& run, std::string_view prefix);
// The stem of the numbered alternates of `name`: the name up to and including
// the first '.' of its last part, or the whole name and a '.'.
std::string alternatestem(const std::string& name);
// Creates the output file `name`, or its first free alternate, and makes
// `out` write it; `name` becomes the name created. Returns false, after its
// messages, when there is none.
bool createoutput(Invocation& run, Platform& sys, std::string& name, Writer& out);
// Opens the catalogue of --catalog, or creates it as a new one, before the
// input is read, and starts the run's rows in it. Returns false, after the
// name and the reason, when it is refused.
bool opencatalog(Invocation& run);
// With `commit`, adds the run's rows to the catalogue and says so in the
// summary; else, or when that fails (after its message), gives them up.
// Returns whether they were added.
bool closecatalog(Invocation& run, bool commit);
// Prints a system error whose reason is the text `why`.
void syserr(Invocation& run, std::string_view msg, const char* why);

// The line loop: copies the open input to the open output files and counts
// the recipes copied.
void lineloop(Invocation& run);

}  // namespace rc

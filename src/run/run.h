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

// Flushes the messages, and keeps why when that fails.
void flushout(RunState& st);

// Prints a system error: the message, a colon, a blank and the system's text.
void syserr(RunState& st, std::string_view msg, int code);

// Run control. runmain is one whole run, from the command line to the
// summary; it returns the exit status.
int runmain(RunState& st, int argc, char** argv, Platform& sys = Platform::system());
void showusage(RunState& st, std::string_view prgname);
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
// Creates the output file `name`, or its first free alternate, and makes
// `out` write it; `name` becomes the name created. Returns false, after its
// messages, when there is none.
bool createoutput(RunState& st, Platform& sys, std::string& name, Writer& out);
// The line loop: copies the open input to the open output files and counts
// the recipes copied.
void lineloop(RunState& st);

}  // namespace rc

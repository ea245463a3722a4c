// The run driver: start-up, the line loop that hands headers and recipes to
// the recipe routines, and the closing summary. It alone decides the status.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "recipe/plainrun.h"
#include "run/process.h"
#include "run/recipecredit.h"
#include "run/version.h"

namespace rc {

namespace {

// Answers --help and --version, the first of them that stands on the command
// line as a whole word. Returns true when one was answered.
bool answeredinfo(RunState& st, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      display(st, argv[0]);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(st.out, "recipecredit %s\n", version);
      return true;
    }
  }
  return false;
}

void takedate(RunState& st, Platform& sys) {
  int month = 0;
  int day = 0;
  sys.today(month, day);
  st.mon = std::to_string(month);
  st.day = std::to_string(day);
}

// Opens the input for reading; a directory is refused like a missing file.
bool openinput(RunState& st, Platform& sys) {
  int fd = sys.openinput(st.parms.infile, st.outmode);
  if (fd < 0) {
    std::fprintf(st.out, " Can't open input recipe file  %s\n", st.parms.infile.c_str());
    return false;
  }
  st.input = LineReader(fd, st.readbuf, st.via);
  return true;
}

// Closes an output file. A file whose every byte was written is complete,
// and a signal leaves it from then on. Returns false, after the report
// `failure`, when it could not be written in full.
bool closeoutput(RunState& st, Writer& w, const std::string& name, std::string_view failure) {
  if (w.drain()) forgetcreated(name);
  if (int e = w.close(); e != 0) {
    syserr(st, failure, e);
    return false;
  }
  return true;
}

// Closes every file and prints the summary. Returns false when a file could
// not be written in full.
bool closeall(RunState& st) {
  const Parms& p = st.parms;
  bool ok = closeoutput(st, st.creditout, p.outfile, " Error closing output file");
  if (ok) std::fprintf(st.out, " Credited file in %s \n", p.outfile.c_str());
  if (p.recipeonly) {
    if (closeoutput(st, st.recipeout, p.recipefile, " Error closing recipe output file")) {
      std::fprintf(st.out, "  Just recipes in %s\n", p.recipefile.c_str());
    } else {
      ok = false;
    }
  }
  std::fprintf(st.out, " Recipes saved: %lld \n", static_cast<long long>(st.recipes));
  std::fprintf(st.out, " Lines read: %lld \n", static_cast<long long>(st.lines));
  if (int e = st.input.close(); e != 0) syserr(st, " Error closing input file ", e);
  std::fprintf(st.out, " Lines written: %lld\n", static_cast<long long>(st.linecnt));
  return ok;
}

// Standard error carries the titles as well as the reports of system errors.
// Unbuffered, every title is a system call of its own; for the run it gets a
// buffer of the run's own instead: flushed at each line end on a terminal,
// where a person watches the titles come, and when full elsewhere. At the end
// of the run it is flushed and unbuffered again, so that nothing written
// later depends on this buffer. A stream on no descriptor (one in memory)
// keeps its own buffering.
class ErrBuffer {
 public:
  ErrBuffer(std::FILE* err, bool terminal) : err_(::fileno(err) >= 0 ? err : nullptr) {
    if (err_ != nullptr) std::setvbuf(err_, buf_, terminal ? _IOLBF : _IOFBF, sizeof buf_);
  }
  ErrBuffer(const ErrBuffer&) = delete;
  ErrBuffer& operator=(const ErrBuffer&) = delete;
  ~ErrBuffer() {
    if (err_ == nullptr) return;
    std::fflush(err_);
    std::setvbuf(err_, nullptr, _IONBF, 0);
  }

 private:
  std::FILE* err_;
  char buf_[std::size_t{64} * 1024];
};

}  // namespace

void lineloop(RunState& st) {
  while (readline(st)) {
    if (!st.parms.noheader) copyheader(st);
    // A start line that a routine has written already is the last line of
    // the input; copying it again would repeat it for ever.
    while (!st.written && startline(st.current)) {
      copyrecipe(st);
      ++st.recipes;
    }
    if (!st.written) writeline(st);
    skipplain(st, st.parms.noheader ? Plain::nohead : Plain::text);
  }
}

int runmain(RunState& st, int argc, char** argv, Platform& sys) {
  st.ttytitles = ::isatty(::fileno(st.err)) != 0;
  ErrBuffer errbuf(st.err, st.ttytitles);
  std::fputs("\n", st.out);
  const char* progname = argc > 0 ? argv[0] : "recipecredit";
  if (argc < 2) {
    display(st, progname);
    return 1;
  }
  if (answeredinfo(st, argc, argv)) return 0;
  takedate(st, sys);
  setparms(st, argv);
  if (st.parms.infile.empty()) {
    std::fputs(" Provide an input file name for processing\n\n", st.out);
    display(st, progname);
    return 1;
  }
  if (!openinput(st, sys)) return 1;
  if (!openit(st, sys, st.parms.outfile, st.creditout)) return 1;
  if (st.parms.recipeonly && !openit(st, sys, st.parms.recipefile, st.recipeout)) {
    // Without the recipe-only file the run does not start; the credited
    // file it has just created, still empty, goes too.
    st.creditout.close();
    sys.removecreated(st.parms.outfile);
    return 1;
  }
  lineloop(st);
  // The titles come before the summary.
  std::fflush(st.err);
  bool ok = true;
  if (int e = st.input.error(); e != 0) {
    syserr(st, " Error reading input file", e);
    ok = false;
  }
  ok = closeall(st) && ok;
  return ok ? 0 : 1;
}

}  // namespace rc

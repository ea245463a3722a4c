// The run driver: start-up, the line loop that hands headers and recipes to
// the recipe routines, and the closing summary. It alone decides the status.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recipe/plainrun.h"
#include "run/process.h"
#include "run/run.h"
#include "run/version.h"

namespace rc {

namespace {

// Answers --help and --version, the first of them that stands on the command
// line as a whole word. Returns true when one was answered.
bool answeredinfo(RunState& st, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      showusage(st, argv[0]);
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
  st.input = st.ahead ? LineReader(fd, st.readbuf) : LineReader(fd, st.readbuf, false);
  // Lines read are lent to both outputs; the credited file must be whole.
  st.input.lendto(st.creditout, st.recipeout);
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
  // The index has no line in the summary; only its failure is told.
  if (p.index) {
    if (!st.index.close()) {
      outofmemory();
      ok = false;
    }
    if (!closeoutput(st, st.indexout, p.indexfile, " Error closing index file")) ok = false;
  }
  std::fprintf(st.out, " Recipes saved: %lld \n", static_cast<long long>(st.recipes));
  std::fprintf(st.out, " Lines read: %lld \n", static_cast<long long>(st.lines));
  if (int e = st.input.close(); e != 0) syserr(st, " Error closing input file ", e);
  std::fprintf(st.out, " Lines written: %lld\n", static_cast<long long>(st.linecnt));
  return ok;
}

// Standard error, where the titles and the system errors went. A write that
// failed there did not stop the run, but the run fails, and says so there if
// it can. The stream keeps only that a write failed, not why: the report's
// own first words, written again, tell why when they fail too.
bool checkstderr(RunState& st) {
  if (std::ferror(st.err) == 0) return true;
  flushout(st);
  std::clearerr(st.err);
  errno = 0;
  int code = 0;
  if (std::fputs(" Error writing standard error: ", st.err) == EOF || std::fflush(st.err) != 0) {
    code = errno != 0 ? errno : EIO;
  }
  std::clearerr(st.err);
  std::fprintf(st.err, "%s\n", errortext(code));
  return false;
}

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

namespace {

// The whole run but the last check of standard error.
int runsteps(RunState& st, int argc, char** argv, Platform& sys) {
  st.ttytitles = ::isatty(::fileno(st.err)) != 0;
  std::fputs("\n", st.out);
  const char* progname = argc > 0 ? argv[0] : "recipecredit";
  if (argc < 2) {
    showusage(st, progname);
    return 1;
  }
  if (answeredinfo(st, argc, argv)) return 0;
  takedate(st, sys);
  setparms(st, argv);
  if (st.parms.infile.empty()) {
    std::fputs(" Provide an input file name for processing\n\n", st.out);
    showusage(st, progname);
    return 1;
  }
  if (!openinput(st, sys)) return 1;
  if (!createoutput(st, sys, st.parms.outfile, st.creditout)) return 1;
  if (st.parms.recipeonly && !createoutput(st, sys, st.parms.recipefile, st.recipeout)) {
    // Without the recipe-only file the run does not start; the credited
    // file it has just created, still empty, goes too.
    st.creditout.close();
    sys.discard(st.parms.outfile);
    return 1;
  }
  if (st.parms.index && !createoutput(st, sys, st.parms.indexfile, st.indexout)) {
    // The same without the index: the outputs just created go.
    st.creditout.close();
    sys.discard(st.parms.outfile);
    if (st.parms.recipeonly) {
      st.recipeout.close();
      sys.discard(st.parms.recipefile);
    }
    return 1;
  }
  if (st.parms.index) st.index.open(st.indexout, st.behind);
  lineloop(st);
  bool ok = true;
  if (int e = st.input.error(); e != 0) {
    syserr(st, " Error reading input file", e);
    ok = false;
  }
  ok = closeall(st) && ok;
  return ok ? 0 : 1;
}

}  // namespace

int runmain(RunState& st, int argc, char** argv, Platform& sys) {
  int status = runsteps(st, argc, argv, sys);
  return checkstderr(st) ? status : 1;
}

}  // namespace rc

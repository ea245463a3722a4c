// The run driver: start-up, the line loop that hands headers and recipes to
// the recipe routines, and the closing summary. It alone decides the status.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "io/threads.h"
#include "recipe/plainrun.h"
#include "run/process.h"
#include "run/run.h"
#include "run/version.h"

namespace rc {

namespace {

// Answers --help and --version, the first of them that stands on the command
// line as a whole word. Returns true when one was answered.
bool answeredinfo(Invocation& run, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      showusage(run, argv[0]);
      showoptionsbeyond(run);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fprintf(run.out, "recipecredit %s\n", version);
      return true;
    }
  }
  return false;
}

void takedate(Invocation& run, Platform& sys) {
  sys.today(run.month, run.day);
}

// Opens the input for reading; a directory is refused like a missing file.
bool openinput(Invocation& run, Platform& sys) {
  int fd = sys.openinput(run.parms.infile, run.outmode);
  if (fd < 0) {
    std::fprintf(run.out, " Can't open input recipe file  %s\n", run.parms.infile.c_str());
    return false;
  }
  run.st.input.open(fd, run.readbuf, run.ahead && !threadsoff());
  // Lines read are lent to both outputs; the credited file must be whole.
  run.st.input.lendto(run.st.creditout, run.st.recipeout);
  return true;
}

// Closes an output file. A file whose every byte was written is complete,
// and a signal leaves it from then on. Returns false, after the report
// `failure`, when it could not be written in full.
bool closeoutput(Invocation& run, Writer& w, const std::string& name, std::string_view failure) {
  if (w.drain()) forgetcreated(name);
  if (int e = w.close(); e != 0) {
    syserr(run, failure, e);
    return false;
  }
  return true;
}

// Closes every file and prints the summary. Returns false when a file could
// not be written in full. `readok`: the input was read to its end.
bool closeall(Invocation& run, bool readok) {
  const Parms& p = run.parms;
  bool ok = closeoutput(run, run.st.creditout, p.outfile, " Error closing output file");
  if (ok) std::fprintf(run.out, " Credited file in %s \n", p.outfile.c_str());
  if (run.st.opt.recipeonly) {
    if (closeoutput(run, run.st.recipeout, p.recipefile, " Error closing recipe output file")) {
      std::fprintf(run.out, "  Just recipes in %s\n", p.recipefile.c_str());
    } else {
      ok = false;
    }
  }
  // The index is named by the name it got, which may be an alternate, when
  // every entry was made and written.
  if (run.st.opt.index) {
    bool made = run.st.index.close();
    if (!made) outofmemory();
    if (closeoutput(run, run.st.indexout, p.indexfile, " Error closing index file") && made) {
      std::fprintf(run.out, "  Index in %s\n", p.indexfile.c_str());
    } else {
      ok = false;
    }
  }
  if (run.st.opt.unique && run.st.waiting.failed()) {
    outofmemory();
    ok = false;
  }
  // The catalogue is added to last, once every other output is whole.
  if (!run.parms.catalogfile.empty()) ok = closecatalog(run, ok && readok) && ok;
  std::fprintf(run.out, " Recipes saved: %lld \n", static_cast<long long>(run.st.recipes));
  if (run.st.opt.unique) {
    std::fprintf(run.out, " Duplicates left out: %lld \n",
                 static_cast<long long>(run.st.waiting.leftout()));
  }
  std::fprintf(run.out, " Lines read: %lld \n", static_cast<long long>(run.st.linesread));
  if (int e = run.st.input.close(); e != 0) syserr(run, " Error closing input file ", e);
  std::fprintf(run.out, " Lines written: %lld\n", static_cast<long long>(run.st.lineswritten));
  return ok;
}

// Standard error, where the titles and the system errors went. A write that
// failed there did not stop the run, but the run fails, and says so there if
// it can. The stream keeps only that a write failed, not why: the report's
// own first words, written again, tell why when they fail too.
bool checkstderr(Invocation& run) {
  if (std::ferror(run.err) == 0) return true;
  flushout(run);
  std::clearerr(run.err);
  errno = 0;
  int code = 0;
  if (std::fputs(" Error writing standard error: ", run.err) == EOF || std::fflush(run.err) != 0) {
    code = errno != 0 ? errno : EIO;
  }
  std::clearerr(run.err);
  std::fprintf(run.err, "%s\n", errortext(code));
  return false;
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

void lineloop(Invocation& run) {
  while (readline(run.st)) {
    if (!run.st.opt.noheader) copyheader(run.st);
    // A start line that a routine has written already is the last line of
    // the input; copying it again would repeat it for ever.
    while (!run.st.currentwritten && startcurrent(run.st)) {
      copyrecipe(run.st);
      ++run.st.recipes;
    }
    if (!run.st.currentwritten) writeline(run.st);
    copyplainrun(run.st, run.st.opt.noheader ? Plain::nohead : Plain::text);
  }
}

namespace {

// Creates the outputs the command line asks for, in this order: the
// credited file, the recipe-only file, the index, and then the catalogue,
// made or opened to be added to. When one cannot be had the run does not
// start: the files it has just created, still empty, go. Returns whether
// all were had.
bool createoutputs(Invocation& run, Platform& sys) {
  struct Output {
    bool wanted;
    std::string& name;
    Writer& w;
  };
  Output outputs[] = {{true, run.parms.outfile, run.st.creditout},
                      {run.st.opt.recipeonly, run.parms.recipefile, run.st.recipeout},
                      {run.st.opt.index, run.parms.indexfile, run.st.indexout}};
  std::size_t made = 0;
  for (; made < std::size(outputs); ++made) {
    Output& o = outputs[made];
    if (o.wanted && !createoutput(run, sys, o.name, o.w)) break;
  }
  if (made == std::size(outputs) && (run.parms.catalogfile.empty() || opencatalog(run))) {
    return true;
  }
  for (std::size_t i = 0; i < made; ++i) {
    if (!outputs[i].wanted) continue;
    outputs[i].w.close();
    sys.discard(outputs[i].name);
  }
  return false;
}

// The whole run but the last check of standard error.
int runsteps(Invocation& run, int argc, char** argv, Platform& sys) {
  run.st.titleout = run.err;
  run.st.ttytitles = ::isatty(::fileno(run.err)) != 0;
  std::fputs("\n", run.out);
  const char* progname = argc > 0 ? argv[0] : "recipecredit";
  if (argc < 2) {
    showusage(run, progname);
    return 1;
  }
  if (answeredinfo(run, argc, argv)) return 0;
  takedate(run, sys);
  setparms(run, argv);
  if (run.parms.infile.empty()) {
    std::fputs(" Provide an input file name for processing\n\n", run.out);
    showusage(run, progname);
    return 1;
  }
  if (!openinput(run, sys)) return 1;
  if (!createoutputs(run, sys)) return 1;
  if (run.st.opt.index) run.st.index.open(run.st.indexout, run.behind);
  if (run.st.opt.unique) run.st.waiting.open(run.behind);
  if (run.st.opt.unique && run.st.catalog.on()) run.st.waiting.lookin(run.st.catalog);
  lineloop(run);
  if (run.st.opt.unique) run.st.waiting.settle(run.st.recipeout);
  // The titles come before the summary.
  std::fflush(run.err);
  bool ok = true;
  if (int e = run.st.input.error(); e != 0) {
    syserr(run, " Error reading input file", e);
    ok = false;
  }
  ok = closeall(run, ok) && ok;
  return ok ? 0 : 1;
}

}  // namespace

int runmain(Invocation& run, int argc, char** argv, Platform& sys) {
  ErrBuffer errbuf(run.err, ::isatty(::fileno(run.err)) != 0);
  int status = runsteps(run, argc, argv, sys);
  // Whatever is still buffered goes out first, so that its failure counts.
  std::fflush(run.err);
  return checkstderr(run) ? status : 1;
}

}  // namespace rc

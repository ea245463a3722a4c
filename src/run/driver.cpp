// The run driver: start-up, the line loop that hands headers and recipes to
// the recipe routines, and the closing summary. It alone decides the status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "recipe/plainrun.h"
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

void takedate(RunState& st) {
  std::time_t now = std::time(nullptr);
  std::tm dateinfo{};
  localtime_r(&now, &dateinfo);
  st.mon = std::to_string(dateinfo.tm_mon + 1);
  st.day = std::to_string(dateinfo.tm_mday);
}

// Opens the input for reading; a directory is refused like a missing file.
bool openinput(RunState& st, const std::string& infile) {
  int fd;
  do {
    fd = ::open(infile.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  struct stat sb {};
  if (fd >= 0 && (::fstat(fd, &sb) != 0 || S_ISDIR(sb.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    std::fprintf(st.out, " Can't open input recipe file  %s\n", infile.c_str());
    return false;
  }
  st.infptr = LineReader(fd);
  return true;
}

// Closes every file and prints the summary. Returns false when a file could
// not be written in full.
bool closeall(RunState& st, const std::string& outfile, const std::string& outfile2, int recipe,
              std::int64_t msgcnt) {
  bool ok = true;
  if (int e = st.mmfptr.close(); e != 0) {
    syserr(st, " Error closing output file", e);
    ok = false;
  } else {
    std::fprintf(st.out, " Credited file in %s \n", outfile.c_str());
  }
  if (recipe != 0) {
    if (int e = st.mmfptr2.close(); e != 0) {
      syserr(st, " Error closing recipe output file", e);
      ok = false;
    } else {
      std::fprintf(st.out, "  Just recipes in %s\n", outfile2.c_str());
    }
  }
  std::fprintf(st.out, " Recipes saved: %lld \n", static_cast<long long>(msgcnt));
  std::fprintf(st.out, " Lines read: %lld \n", static_cast<long long>(st.lines));
  if (int e = st.infptr.close(); e != 0) syserr(st, " Error closing input file ", e);
  std::fprintf(st.out, " Lines written: %lld\n", static_cast<long long>(st.linecnt));
  return ok;
}

}  // namespace

std::int64_t lineloop(RunState& st, int recipe, int noheader) {
  std::int64_t msgcnt = 0;
  while (readline(st)) {
    ++st.lines;
    if (noheader == 0) isheader(st);
    // A start line that a routine has written already is the last line of
    // the input; copying it again would repeat it for ever.
    while (!st.written && inrecipe(st.gotit) != 0) {
      copyrecipe(st, recipe);
      ++msgcnt;
    }
    if (!st.written) writeline(st);
    skipplain(st, 0, noheader != 0 ? Plain::nohead : Plain::text);
  }
  return msgcnt;
}

int runmain(RunState& st, int argc, char** argv) {
  std::fputs("\n", st.out);
  const char* progname = argc > 0 ? argv[0] : "recipecredit";
  if (argc < 2) {
    display(st, progname);
    return 1;
  }
  if (answeredinfo(st, argc, argv)) return 0;
  takedate(st);
  std::string outfile2 = "MR";
  defaultname(st, outfile2);
  std::string outfile = "MM";
  std::string infile;
  int recipe = 0;
  int noheader = 0;
  setparms(st, argv, recipe, noheader, st.credits, infile, outfile, outfile2);
  if (infile.empty()) {
    std::fputs(" Provide an input file name for processing\n\n", st.out);
    display(st, progname);
    return 1;
  }
  if (!openinput(st, infile)) return 1;
  if (!openit(st, outfile, st.mmfptr)) return 1;
  if (recipe != 0 && !openit(st, outfile2, st.mmfptr2)) return 1;
  std::int64_t msgcnt = lineloop(st, recipe, noheader);
  bool ok = true;
  if (int e = st.infptr.error(); e != 0) {
    syserr(st, " Error reading input file", e);
    ok = false;
  }
  ok = closeall(st, outfile, outfile2, recipe, msgcnt) && ok;
  return ok ? 0 : 1;
}

}  // namespace rc

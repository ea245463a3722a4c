// Output files: the default names and opening a new file under the wanted
// name or its first free numbered alternate. No existing file is ever opened
// for writing.
#include <cerrno>
#include <cstdio>

#include "io/threads.h"
#include "run/run.h"

namespace rc {

std::string defaultname(const Invocation& run, std::string_view prefix) {
  // The month and the day in two digits each: 5 April is 0405.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d%02d", run.month % 100, run.day % 100);
  std::string name(prefix);
  name.append(digits);
  name.append(".1");
  return name;
}

std::string alternatestem(const std::string& name) {
  // The folder part stays as typed; the file's own name is cut after its
  // first '.', or gets one.
  std::size_t own = name.rfind('/');
  own = own == std::string::npos ? 0 : own + 1;
  std::size_t dot = name.find('.', own);
  return dot == std::string::npos ? name + '.' : name.substr(0, dot + 1);
}

bool createoutput(Invocation& run, Platform& sys, std::string& name, Writer& out) {
  std::string stem = alternatestem(name);
  for (int suffix = 1;; ++suffix) {
    int fd = sys.createnew(name, run.outmode);
    if (fd >= 0) {
      out.open(fd, run.behind && !threadsoff());
      return true;
    }
    if (errno != EEXIST) {
      int code = errno;
      std::fprintf(run.out, " %s", name.c_str());
      flushout(run);
      syserr(run, " - couldn't open: ", code);
      return false;
    }
    if (suffix == 999) {
      std::fprintf(run.out, " Reached max output file number for %s\n", name.c_str());
      std::fputs(" Please rerun and provide an output file name\n", run.out);
      return false;
    }
    name = stem + std::to_string(suffix);
  }
}

}  // namespace rc

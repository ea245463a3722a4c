// Output files: the default names and opening a new file under the wanted
// name or its first free numbered alternate. No existing file is ever opened
// for writing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "run/process.h"
#include "run/recipecredit.h"

namespace rc {

namespace {

void twodigits(std::string& name, const std::string& n) {
  if (n.size() == 1) name.push_back('0');
  name.append(n);
}

// Creates `name` if and only if nothing of that name exists. A name that is
// taken by anything at all, a dangling symbolic link too, gives EEXIST; the
// link is not followed. A name that ends in '/' names a folder, never a file
// to create. A file created is noted, so that a signal removes it while it is
// unfinished; the signals wait until it is.
int createnew(const std::string& name, unsigned mode) {
  if (!name.empty() && name.back() == '/') {
    errno = EISDIR;
    return -1;
  }
  HeldSignals held;
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) notecreated(name);
  return fd;
}

}  // namespace

void defaultname(const RunState& st, std::string& name) {
  twodigits(name, st.mon);
  twodigits(name, st.day);
  name.append(".1");
}

std::string alternatestem(const std::string& name) {
  // The folder part stays as typed; the file's own name is cut after its
  // first '.', or gets one.
  std::size_t own = name.rfind('/');
  own = own == std::string::npos ? 0 : own + 1;
  std::size_t dot = name.find('.', own);
  return dot == std::string::npos ? name + '.' : name.substr(0, dot + 1);
}

bool openit(RunState& st, std::string& outfile, Writer& ptr) {
  std::string stem = alternatestem(outfile);
  for (int suffix = 1;; ++suffix) {
    int fd = createnew(outfile, st.outmode);
    if (fd >= 0) {
      ptr = Writer(fd);
      return true;
    }
    if (errno != EEXIST) {
      int code = errno;
      std::fprintf(st.out, " %s", outfile.c_str());
      std::fflush(st.out);
      syserr(st, " - couldn't open: ", code);
      return false;
    }
    if (suffix == 999) {
      std::fprintf(st.out, " Reached max output file number for %s\n", outfile.c_str());
      std::fputs(" Please rerun and provide an output file name\n", st.out);
      return false;
    }
    outfile = stem + std::to_string(suffix);
  }
}

}  // namespace rc

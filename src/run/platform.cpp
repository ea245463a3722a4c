// The system's side of a run: the input opened, the outputs created without
// ever touching an existing file, an unfinished output removed, and today's
// date.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "run/process.h"
#include "run/run.h"

namespace rc {

int Platform::openinput(const std::string& name, unsigned& outmode) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  struct stat sb {};
  if (fd >= 0 && (::fstat(fd, &sb) != 0 || S_ISDIR(sb.st_mode))) {
    ::close(fd);
    return -1;
  }
  // The outputs are as private as the input, as a copy would be.
  if (fd >= 0 && S_ISREG(sb.st_mode)) outmode = sb.st_mode & 0666;
  return fd;
}

// A name that is taken by anything at all, a dangling symbolic link too,
// gives EEXIST; the link is not followed. A name that ends in '/' names a
// folder, never a file to create.
int createexclusive(const std::string& name, unsigned mode) {
  if (!name.empty() && name.back() == '/') {
    errno = EISDIR;
    return -1;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A file created is noted, so that a signal removes it while it is
// unfinished; the signals wait until it is noted.
int Platform::createnew(const std::string& name, unsigned mode) {
  BlockedSignals held;
  int fd = createexclusive(name, mode);
  if (fd >= 0) notecreated(name);
  return fd;
}

void Platform::discard(const std::string& name) {
  rc::removecreated(name);
}

void Platform::today(int& month, int& day) {
  std::time_t now = std::time(nullptr);
  std::tm dateinfo{};
  localtime_r(&now, &dateinfo);
  month = dateinfo.tm_mon + 1;
  day = dateinfo.tm_mday;
}

Platform& Platform::system() {
  // It holds nothing: every run may share it.
  static Platform sys;
  return sys;
}

}  // namespace rc

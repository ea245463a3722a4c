// The process around a run: standard descriptors that are closed at the
// start, a standard output that cannot be written, and running out of memory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/process.h"

namespace rc {

bool keepstdfds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The descriptors below this one are open, so open(2) gives this one.
    int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got != fd) {
      if (got >= 0) ::close(got);
      return false;
    }
  }
  return true;
}

bool closestdout(int earlier) {
  // A write that failed earlier is remembered by the stream, and why by the
  // caller; the last flush and the close may fail of their own.
  bool failed = std::ferror(stdout) != 0;
  errno = 0;
  if (std::fclose(stdout) != 0) failed = true;
  int code = earlier != 0 ? earlier : errno;
  if (!failed) return true;
  std::fprintf(stderr, " Error writing standard output: %s\n", errortext(code));
  return false;
}

const char* errortext(int code) {
  const char* why = code != 0 ? std::strerror(code) : nullptr;
  return why == nullptr || *why == '\0' ? "Unknown error" : why;
}

void outofmemory() {
  std::fflush(stdout);
  std::fputs(" Out of memory\n", stderr);
}

}  // namespace rc

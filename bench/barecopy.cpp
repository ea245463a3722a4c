// The limit of the design, for the benchmark: the input copied to one or two
// new files through the program's own reader and writers (read ahead, written
// behind, every byte lent from the reader's buffer, never copied), with no
// line looked at and no routine run.
//
//   barecopy INPUT OUTPUT [SECOND]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "io/reader.h"
#include "io/threads.h"
#include "io/writer.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("usage: barecopy INPUT OUTPUT [SECOND]\n", stderr);
    return 2;
  }
  int in = ::open(argv[1], O_RDONLY);
  if (in < 0) {
    std::perror(argv[1]);
    return 1;
  }
  rc::LineReader reader(in);
  rc::Writer outs[2];
  int n = argc - 2;
  for (int i = 0; i < n; ++i) {
    int fd = ::open(argv[2 + i], O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      std::perror(argv[2 + i]);
      return 1;
    }
    outs[i].open(fd, !rc::threadsoff());
  }
  // The reader has the writers let go of the bytes lent before it moves.
  reader.lendto(outs[0], outs[1]);
  for (;;) {
    if (!reader.more()) break;
    std::string_view bytes = reader.rest();
    for (int i = 0; i < n; ++i) outs[i].lend(bytes);
    reader.skip(bytes.size());
  }
  int status = reader.error() != 0 ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    if (outs[i].close() != 0) status = 1;
  }
  return status;
}

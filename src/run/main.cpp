// The entry: one run with a fresh state. Before the run, closed standard
// descriptors are filled and the signals that end a run early are caught;
// after it, standard output is flushed and checked.
#include <new>

#include "run/process.h"
#include "run/run.h"

int main(int argc, char** argv) {
  if (!rc::keepstdfds()) return 1;
  rc::catchsignals();
  int status = 1;
  int outerr = 0;
  try {
    rc::Invocation run;
    status = rc::runmain(run, argc, argv);
    outerr = run.outerrno;
  } catch (const std::bad_alloc&) {
    // Leaving the run state closes the files: what was written stays.
    rc::outofmemory();
    status = 1;
  }
  if (!rc::closestdout(outerr)) status = 1;
  return status;
}

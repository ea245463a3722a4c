// The entry: one run with a fresh state.
#include "run/recipecredit.h"

int main(int argc, char** argv) {
  rc::RunState st;
  int status = rc::runmain(st, argc, argv);
  std::fflush(stdout);
  return status;
}

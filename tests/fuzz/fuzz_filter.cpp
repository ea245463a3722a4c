// libFuzzer target: the whole filter on any bytes, in this process, with the
// lossless property checked on every input. A broken property aborts, so the
// fuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  if (!rc::test::holds(data, size, why)) {
    std::fprintf(stderr, "property broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}

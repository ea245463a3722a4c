// Runs the built program as a child process in a given directory, with
// LC_ALL=C and any extra environment, and collects what it printed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rc::test {

struct Ran {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `prog` with `args`.
Ran runprogram(const std::string& prog, const std::filesystem::path& dir,
               const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// Runs the built recipecredit with `args`.
inline Ran runbinary(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
  return runprogram(RC_BINARY, dir, args, env);
}

}  // namespace rc::test

// Runs the built program as a child process in a given directory, with
// LC_ALL=C and any extra environment, and collects what it printed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rc::test {

struct Ran {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Where the child's standard descriptors go, when not to /dev/null (input)
// and to files that are read back (output and error).
struct Stdio {
  unsigned closed = 0;  // bit n set: descriptor n is closed in the child
  std::string out;      // a path for standard output, as /dev/full
  int outfd = -1;       // a descriptor of this process for standard output
  int err = -1;         // a descriptor of this process for standard error
};

// Starts `prog` with `args` and returns at once; finish() waits for it.
pid_t startprogram(const std::string& prog, const std::filesystem::path& dir,
                   const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const Stdio& io = {});

// Waits for the child started in `dir` and collects what it printed.
Ran finish(pid_t pid, const std::filesystem::path& dir);

// Runs `prog` with `args`.
inline Ran runprogram(const std::string& prog, const std::filesystem::path& dir,
                      const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, const Stdio& io = {}) {
  return finish(startprogram(prog, dir, args, env, io), dir);
}

// Runs the built recipecredit with `args`.
inline Ran runbinary(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, const Stdio& io = {}) {
  return runprogram(RC_BINARY, dir, args, env, io);
}

}  // namespace rc::test

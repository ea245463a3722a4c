// Helpers for the unit tests: lines made from literal text, captured message
// streams and scratch directories.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/lines.h"

namespace rc::test {

// A line as the reader would yield it from `text`: a final "\r\n" or "\n" is
// its line end.
inline Line makeline(const std::string& text) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
    return Line{text.data(), text.size() - 2, Eol::crlf};
  }
  if (!text.empty() && text.back() == '\n') return Line{text.data(), text.size() - 1, Eol::lf};
  return Line{text.data(), text.size(), Eol::none};
}

// A memory stream standing in for standard output or standard error.
class Capture {
 public:
  Capture() : f_(open_memstream(&buf_, &len_)) {}
  ~Capture() {
    std::fclose(f_);
    std::free(buf_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::FILE* file() { return f_; }
  std::string text() {
    std::fflush(f_);
    return {buf_, len_};
  }

 private:
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::FILE* f_;
};

// A fresh directory that is the working directory while the object lives.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/rctest.XXXXXX";
    path_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

}  // namespace rc::test

// The filter run by the program's own driver on memory files, without the
// file system.
#include "inprocess.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "run/run.h"
#include "takensplice.h"

namespace rc::test {

namespace {

// Returns a descriptor the caller must close, rewound to offset zero so that reading starts at the
// first byte. Any failure aborts the process, so callers need not check the result.
int memfile(std::string_view data) {
  int fd = memfd_create("recipecredit", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < data.size();) {
    // A write may take fewer bytes than asked, so each pass goes on from `done`.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Reads by explicit offset, which leaves the descriptor's own offset where it was; the run's
// duplicate from createnew shares that offset. A read error ends the text just as the end of the
// file does.
std::string contents(int fd) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

// Files held in memory in place of the file system: the input under the
// name "input", and every file the run creates, by name. The date is always
// 2 January.
class MemoryPlatform : public Platform {
 public:
  // Only a view is kept, so the input's bytes must outlive this object.
  explicit MemoryPlatform(std::string_view input) : input_(input) {}
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;
  ~MemoryPlatform() override {
    for (const auto& [name, fd] : created_) ::close(fd);
  }

  int openinput(const std::string& name, unsigned& outmode) override {
    if (name != "input") {
      errno = ENOENT;
      return -1;
    }
    outmode = 0600;
    return memfile(input_);
  }
  // A name already taken fails with EEXIST, the input's own name included, so nothing is ever
  // overwritten.
  int createnew(const std::string& name, unsigned /*mode*/) override {
    if (name == "input" || created_.count(name) != 0) {
      errno = EEXIST;
      return -1;
    }
    int fd = memfile("");
    created_[name] = fd;
    // The run gets a duplicate it may close by itself; the descriptor kept in the map holds the
    // memory alive until written() has read it.
    return ::dup(fd);
  }
  // Frees the name for another createnew; a name never created is ignored.
  void discard(const std::string& name) override {
    auto it = created_.find(name);
    if (it == created_.end()) return;
    ::close(it->second);
    created_.erase(it);
  }
  void today(int& month, int& day) override {
    month = 1;
    day = 2;
  }

  // What the run wrote to the file of that name; empty when it made none.
  std::string written(const std::string& name) const {
    auto it = created_.find(name);
    return it == created_.end() ? std::string() : contents(it->second);
  }

 private:
  std::string_view input_;
  std::map<std::string, int> created_;
};

}  // namespace

Outcome runfilter(std::string_view input, const std::vector<std::string>& words,
                  std::size_t bufsize, bool quick, Io io, SpliceBy by) {
  Outcome o;
  MemoryPlatform files(input);
  char* outbuf = nullptr;
  std::size_t outlen = 0;
  char* errbuf = nullptr;
  std::size_t errlen = 0;
  {
    Invocation run;
    run.st.quick = quick;
    if (by == SpliceBy::pieces) run.st.splicewith = takensplice;
    // Zero keeps the buffer size that Invocation starts with.
    if (bufsize != 0) run.readbuf = bufsize;
    run.behind = io.behind;
    run.ahead = io.ahead;
    run.out = open_memstream(&outbuf, &outlen);
    run.err = open_memstream(&errbuf, &errlen);
    // Owns the argument strings that argv points into, so it must be complete before the pointers
    // are taken and must not change after.
    std::vector<std::string> keep{"recipecredit", "input"};
    keep.insert(keep.end(), words.begin(), words.end());
    std::vector<char*> argv;
    argv.reserve(keep.size() + 1);
    for (auto& w : keep) argv.push_back(w.data());
    // The null ends argv as main's does and is not counted: with the one word "-o", argc is 3 and
    // argv holds four pointers.
    argv.push_back(nullptr);
    o.status = runmain(run, static_cast<int>(keep.size()), argv.data(), files);
    o.credits = run.st.credit.line();
    o.noheader = run.st.opt.noheader;
    o.recipeonly = run.st.opt.recipeonly;
    o.recipes = run.st.recipes;
    o.leftout = run.st.waiting.leftout();
    o.linesread = run.st.linesread;
    o.lineswritten = run.st.lineswritten;
    // The output names are read from the run's parameters, so they are looked up only after
    // runmain has returned.
    o.credited = files.written(run.parms.outfile);
    if (run.st.opt.recipeonly) o.recipetext = files.written(run.parms.recipefile);
    if (run.st.opt.index) o.index = files.written(run.parms.indexfile);
    // A memory stream's buffer and length are final once it is closed.
    std::fclose(run.out);
    std::fclose(run.err);
  }
  o.messages.assign(outbuf, outlen);
  o.titles.assign(errbuf, errlen);
  // Buffers from open_memstream belong to the caller and are freed once their bytes are copied.
  std::free(outbuf);
  std::free(errbuf);
  return o;
}

// Names only the first difference found, texts before counts; a differing status is reported as
// "counts" too.
std::string difference(const Outcome& a, const Outcome& b) {
  if (a.credited != b.credited) return "credited file";
  if (a.recipetext != b.recipetext) return "recipe-only file";
  if (a.messages != b.messages) return "standard output";
  if (a.titles != b.titles) return "titles";
  if (a.index != b.index) return "index";
  if (a.status != b.status || a.recipes != b.recipes || a.leftout != b.leftout ||
      a.linesread != b.linesread || a.lineswritten != b.lineswritten)
    return "counts";
  return "";
}

}  // namespace rc::test

// The filter run on memory files: the command line, the line loop and the
// closing of the outputs, as a run does them, without the file system.
#include "inprocess.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "run/recipecredit.h"

namespace rc::test {

namespace {

int memfile(std::string_view data) {
  int fd = memfd_create("recipecredit", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string contents(int fd) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  ::close(fd);
  return out;
}

}  // namespace

Outcome runfilter(std::string_view input, const std::vector<std::string>& words,
                  std::size_t bufsize, bool quick, Io io) {
  Outcome o;
  RunState st;
  st.quick = quick;
  char* outbuf = nullptr;
  std::size_t outlen = 0;
  char* errbuf = nullptr;
  std::size_t errlen = 0;
  st.out = open_memstream(&outbuf, &outlen);
  st.err = open_memstream(&errbuf, &errlen);
  st.mon = std::to_string(1);
  st.day = std::to_string(2);
  std::string prog = "recipecredit";
  std::string input_name = "input";
  std::vector<std::string> keep = words;
  std::vector<char*> argv{prog.data(), input_name.data()};
  for (auto& w : keep) argv.push_back(w.data());
  argv.push_back(nullptr);
  int recipe = 0;
  int noheader = 0;
  std::string infile;
  std::string outfile = "MM";
  std::string recfile = "MR0102.1";
  setparms(st, argv.data(), recipe, noheader, st.credits, infile, outfile, recfile);
  o.credits = st.credits;
  o.noheader = noheader != 0;
  o.recipe = recipe != 0;
  st.infptr = LineReader(memfile(input), bufsize == 0 ? LineReader::bufsize : bufsize,
                         !io.map     ? LineReader::Via::read
                         : io.behind ? LineReader::Via::any
                                     : LineReader::Via::map);
  int credited = memfile("");
  int reconly = memfile("");
  st.mmfptr = Writer(::dup(credited), io.behind);
  if (recipe != 0) st.mmfptr2 = Writer(::dup(reconly), io.behind);
  o.recipes = lineloop(st, recipe, noheader);
  st.mmfptr.close();
  st.mmfptr2.close();
  o.lines = st.lines;
  o.linecnt = st.linecnt;
  o.credited = contents(credited);
  o.reconly = contents(reconly);
  // A memory stream's buffer and length are final once it is closed.
  std::fclose(st.out);
  std::fclose(st.err);
  o.messages.assign(outbuf, outlen);
  o.titles.assign(errbuf, errlen);
  std::free(outbuf);
  std::free(errbuf);
  return o;
}

std::string difference(const Outcome& a, const Outcome& b) {
  if (a.credited != b.credited) return "credited file";
  if (a.reconly != b.reconly) return "recipe-only file";
  if (a.messages != b.messages) return "standard output";
  if (a.titles != b.titles) return "titles";
  if (a.recipes != b.recipes || a.lines != b.lines || a.linecnt != b.linecnt) return "counts";
  return "";
}

}  // namespace rc::test

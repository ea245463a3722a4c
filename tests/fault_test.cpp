// Faults end in a clear message and status 1, never in silent loss, and no
// existing file is ever changed: full disks and failing reads through a
// preloaded shim, files of every kind at the wanted output name, no
// permission to create, hostile command lines, closed standard descriptors,
// a standard output that cannot be written, signals, a lack of memory and
// titles that would drive a terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "runchild.h"

namespace {

namespace fs = std::filesystem;
using rc::test::Ran;
using rc::test::runbinary;
using rc::test::slurp;
using rc::test::spill;

// Whether this is a build with AddressSanitizer, whose runtime takes memory
// and address space of its own, so that neither can be measured.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// What makes the program run with the fault shim.
const std::string preload = "LD_PRELOAD=" RC_FAULT_SHIM;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rcfault.XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  Ran faulty(const std::vector<std::string>& args, const std::string& fault) {
    return runbinary(dir_, args, {preload, fault, "ASAN_OPTIONS=verify_asan_link_order=0"});
  }
  fs::path dir_;
};

// A capture large enough that the output buffer is written several times.
std::string bigcapture() {
  std::string s;
  const std::string recipe =
      "MMMMM----- Recipe via Meal-Master (tm) v8.05\r\n      Title: Soup\r\n"
      "      1 c  Water\r\n  Boil it.\r\nMMMMM\r\n\r\n";
  while (s.size() < 1500000) s += recipe;
  return s;
}

const std::string titled =
    "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Oat Bread\n"
    "      1 c  Oats\n  Bake it.\nMMMMM\n\nMMMMM----- Meal-Master\n Title: Tea\n x\n-----\n";

bool hassummary(const std::string& out) {
  return out.find(" Recipes saved: ") != std::string::npos &&
         out.find(" Lines read: ") != std::string::npos &&
         out.find(" Lines written: ") != std::string::npos;
}

// The messages of a reference run to ref.txt and ref2.txt, as a run to
// out.txt and rec.txt prints them.
std::string asoutputs(std::string msgs) {
  msgs.replace(msgs.find("ref.txt"), 7, "out.txt");
  msgs.replace(msgs.find("ref2.txt"), 8, "rec.txt");
  return msgs;
}

// An output that cannot be written in full fails the run with its own
// message and leaves out its summary line; the file holds what could be
// written, and every other output is whole. With the writers' threads and
// without.
TEST_F(Scratch, OutputOnFullDisk) {
  const std::string big = bigcapture();
  struct {
    const char* name;
    std::string input;
    std::vector<std::string> words;  // after the input's name
    const char* file;                // the output that fails
    std::size_t after;               // bytes it takes first
    const char* message;
    const char* kept;  // the summary line of the output that is whole, or ""
  } rows[] = {
      {"credited_at_once", big, {"out.txt"}, "out.txt", 0, " Error closing output file", ""},
      {"credited_later", big, {"out.txt"}, "out.txt", 1000, " Error closing output file", ""},
      {"credited_late", big, {"out.txt"}, "out.txt", 700000, " Error closing output file", ""},
      {"credited_last_flush",
       "just a line\n",
       {"out.txt"},
       "out.txt",
       4,
       " Error closing output file",
       ""},
      {"recipe_file",
       big,
       {"out.txt", "-frec.txt"},
       "rec.txt",
       5000,
       " Error closing recipe output file",
       " Credited file in out.txt \n"},
      {"recipe_file_unique",
       big,
       {"out.txt", "-frec.txt", "--unique"},
       "rec.txt",
       50,
       " Error closing recipe output file",
       " Credited file in out.txt \n"},
      {"index",
       big,
       {"out.txt", "--index=ix.jsonl"},
       "ix.jsonl",
       5000,
       " Error closing index file",
       " Credited file in out.txt \n"},
  };
  for (const auto& row : rows) {
    for (const char* threads : {"RECIPECREDIT_THREADS=1", "RECIPECREDIT_THREADS=0"}) {
      for (const char* name : {"out.txt", "rec.txt", "ix.jsonl"}) fs::remove(dir_ / name);
      spill(dir_ / "in.txt", row.input);
      std::vector<std::string> args{"in.txt"};
      args.insert(args.end(), row.words.begin(), row.words.end());
      std::string fault =
          "RCFAULT_WRITE=" + std::string(row.file) + ":" + std::to_string(row.after);
      Ran r =
          runbinary(dir_, args, {preload, fault, threads, "ASAN_OPTIONS=verify_asan_link_order=0"});
      std::string where = std::string(row.name) + " " + threads;
      EXPECT_EQ(r.status, 1) << where;
      EXPECT_EQ(r.err, std::string(row.message) + ": No space left on device\n") << where;
      EXPECT_TRUE(hassummary(r.out)) << where << r.out;
      // The recipes left out are counted, the recipe-only file failing or not:
      // every recipe of the capture but the first repeats it.
      if (row.words.back() == "--unique") {
        std::size_t recipes = 0;
        for (std::size_t at = 0; (at = row.input.find("MMMMM-----", at)) != std::string::npos;
             ++at) {
          ++recipes;
        }
        EXPECT_NE(r.out.find(" Duplicates left out: " + std::to_string(recipes - 1) + " \n"),
                  std::string::npos)
            << where << r.out;
      }
      EXPECT_EQ(fs::file_size(dir_ / row.file), row.after) << where;
      EXPECT_EQ(slurp(dir_ / "in.txt"), row.input) << where;
      EXPECT_EQ(r.out.find("Index in"), std::string::npos) << where;
      if (*row.kept == '\0') {
        EXPECT_EQ(r.out.find("Credited file in"), std::string::npos) << where;
        continue;
      }
      EXPECT_NE(r.out.find(row.kept), std::string::npos) << where << r.out;
      EXPECT_EQ(r.out.find("Just recipes"), std::string::npos) << where;
      // The credited file is finished all the same, and the failing file
      // holds the start of what it would.
      fs::remove_all(dir_ / "whole");
      fs::create_directory(dir_ / "whole");
      spill(dir_ / "whole" / "in.txt", row.input);
      ASSERT_EQ(runbinary(dir_ / "whole", args).status, 0) << where;
      EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "whole" / "out.txt")) << where;
      std::string part = slurp(dir_ / row.file);
      EXPECT_EQ(slurp(dir_ / "whole" / row.file).compare(0, part.size(), part), 0) << where;
    }
  }
}

// The index is named in the summary also when the credited file failed: its
// line then comes first, where the credited file's would stand.
TEST_F(Scratch, IndexNamedFirstWhenTheCreditedFileFailed) {
  spill(dir_ / "in.txt", bigcapture());
  for (const char* threads : {"RECIPECREDIT_THREADS=1", "RECIPECREDIT_THREADS=0"}) {
    for (const char* name : {"out.txt", "ix.jsonl"}) fs::remove(dir_ / name);
    Ran r = runbinary(
        dir_, {"in.txt", "out.txt", "--index=ix.jsonl"},
        {preload, "RCFAULT_WRITE=out.txt:1000", threads, "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(r.status, 1) << threads;
    EXPECT_EQ(r.out.find("Credited file in"), std::string::npos) << threads;
    EXPECT_NE(r.out.find("\n  Index in ix.jsonl\n Recipes saved: "), std::string::npos)
        << threads << r.out;
  }
}

// " Lines read: N " from a summary, or -1.
long long linesread(const std::string& out) {
  std::size_t at = out.find(" Lines read: ");
  return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + 13);
}

// Waits until the program opens the FIFO for reading, then opens it for
// writing; -1 when the program ended first.
int openwriter(const fs::path& fifo, pid_t pid) {
  for (;;) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    siginfo_t info{};
    if (errno != ENXIO ||
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      return -1;
    }
    ::usleep(1000);
  }
}

bool putall(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A full disk ends the reading at once. The input is a FIFO that would carry
// a gibibyte of lines: how much of it the program took before it closed the
// FIFO shows whether it went on reading.
TEST_F(Scratch, FullDiskEndsTheReading) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed FIFO is the end, not a fault
  std::string chunk;
  while (chunk.size() < (1U << 20)) chunk += "a line of the endless input\n";
  constexpr long long mib = 1 << 20;
  for (long long after : {0LL, 3 * mib}) {
    fs::remove(dir_ / "out.txt");
    fs::path fifo = dir_ / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = rc::test::startprogram(RC_BINARY, dir_, {"in.fifo", "out.txt"},
                                       {preload, "RCFAULT_WRITE=out.txt:" + std::to_string(after),
                                        "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_GT(pid, 0);
    int fd = openwriter(fifo, pid);
    EXPECT_GE(fd, 0);
    long long put = 0;
    for (int i = 0; fd >= 0 && i < 1024 && putall(fd, chunk); ++i) put += mib;
    if (fd >= 0) ::close(fd);
    Ran r = rc::test::finish(pid, dir_);
    fs::remove(fifo);
    EXPECT_EQ(r.status, 1) << after;
    EXPECT_EQ(r.err, " Error closing output file: No space left on device\n");
    EXPECT_TRUE(hassummary(r.out)) << r.out;
    EXPECT_GE(put, after) << after;
    EXPECT_LT(put, after + 8 * mib) << after;
    EXPECT_LT(linesread(r.out) * 28, after + 8 * mib) << r.out;
    EXPECT_EQ(fs::file_size(dir_ / "out.txt"), static_cast<std::uintmax_t>(after));
  }
  std::signal(SIGPIPE, SIG_DFL);
}

// Plain lines, many buffers of the reader long.
std::string numbered(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "line " + std::to_string(i) + " of a capture read in full\n";
  }
  return text;
}

const char* const threadsways[] = {"RECIPECREDIT_THREADS=1", "RECIPECREDIT_THREADS=0"};

// A read that fails, at the start, inside the reader's first buffer, at its
// edge or past it: the run ends as on any read error, with every byte read
// before the fault copied in order, and the credited file reported whole.
TEST_F(Scratch, ReadErrorOnInput) {
  std::string text = numbered(std::size_t{3} << 20);
  spill(dir_ / "in.txt", text);
  for (std::size_t after : {std::size_t{0}, std::size_t{300000}, std::size_t{1} << 20,
                            (std::size_t{1} << 20) + 37, std::size_t{2500000}}) {
    for (const char* threads : threadsways) {
      SCOPED_TRACE(std::string(threads) + " after " + std::to_string(after));
      fs::remove(dir_ / "out.txt");
      Ran r = runbinary(dir_, {"in.txt", "out.txt"},
                        {preload, "RCFAULT_READ=in.txt:" + std::to_string(after), threads,
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, " Error reading input file: Input/output error\n");
      EXPECT_NE(r.out.find(" Credited file in out.txt \n"), std::string::npos);
      EXPECT_TRUE(hassummary(r.out));
      EXPECT_TRUE(slurp(dir_ / "out.txt") == text.substr(0, after));
    }
  }
  EXPECT_EQ(slurp(dir_ / "in.txt"), text);
}

// A write that takes only some of its bytes, naming no error, is made again
// with the rest: the files and messages are those of a run whose writes all
// went through whole, with the threads on and off, whatever part of a
// gathered or a lent stretch a write stops in.
TEST_F(Scratch, ShortWritesAreMadeAgain) {
  std::string text = bigcapture() + numbered(std::size_t{1} << 20) + bigcapture();
  spill(dir_ / "in.txt", text);
  Ran ref = runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt"});
  ASSERT_EQ(ref.status, 0);
  for (const char* most : {"7", "4099"}) {
    for (const char* threads : threadsways) {
      SCOPED_TRACE(std::string(threads) + " at most " + most);
      fs::remove(dir_ / "out.txt");
      fs::remove(dir_ / "rec.txt");
      Ran r = runbinary(dir_, {"in.txt", "out.txt", "-frec.txt"},
                        {preload, std::string("RCFAULT_SHORT=out.txt:") + most, threads,
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, asoutputs(ref.out));
      EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt"));
      EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt"));
    }
  }
}

// An input that changes its size while it is read. One that shrinks ends as
// a read error, with what was read of it copied and no message naming an
// output: cut below what the first read took (1 MiB), the output keeps all
// of that; cut past it, the output stops at the cut. One that grows is read
// to its new end, in success. The same with the threads on and off.
TEST_F(Scratch, InputResizedWhileRead) {
  std::string text = numbered(std::size_t{3} << 20);
  const std::size_t first = std::size_t{1} << 20;
  const std::size_t mid = (std::size_t{3} << 19) + 37;
  struct Row {
    std::string fault;
    int status;
    std::string err;
    std::string out;  // the credited file
  } rows[] = {
      {"RCFAULT_SHRINK=in.txt:1000", 1, " Error reading input file: Input/output error\n",
       text.substr(0, first)},
      {"RCFAULT_SHRINK=in.txt:" + std::to_string(mid), 1,
       " Error reading input file: Input/output error\n", text.substr(0, mid)},
      {"RCFAULT_SHRINK=in.txt:" + std::to_string(text.size()), 0, "", text},
      {"RCFAULT_GROW=in.txt:5000", 0, "", text + text.substr(0, 5000)},
  };
  for (const auto& row : rows) {
    for (const char* threads : threadsways) {
      SCOPED_TRACE(row.fault + " " + threads);
      fs::remove(dir_ / "out.txt");
      spill(dir_ / "in.txt", text);
      Ran r = runbinary(dir_, {"in.txt", "out.txt"},
                        {preload, row.fault, threads, "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(r.status, row.status);
      EXPECT_EQ(r.err, row.err);
      EXPECT_NE(r.out.find(" Credited file in out.txt \n"), std::string::npos) << r.out;
      std::string got = slurp(dir_ / "out.txt");
      EXPECT_EQ(got.size(), row.out.size());
      EXPECT_TRUE(got == row.out);
    }
  }
}

// Outputs whose last step fails: close(2) fails on a file every byte of
// which was written, or writes take nothing and name no error. Either is a
// failure of that file, reported as such, with the threads on and off.
TEST_F(Scratch, OutputFaultsBeyondAFullDisk) {
  std::string text = bigcapture();
  spill(dir_ / "in.txt", text);
  ASSERT_EQ(runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt"}).status, 0);
  const std::string whole = slurp(dir_ / "ref.txt");
  const std::string io = ": Input/output error\n";
  struct Row {
    std::string fault;
    std::string err;
    bool credited;     // the credited file is reported
    std::size_t size;  // of the failing file; npos: whole
  } rows[] = {
      {"RCFAULT_CLOSE=out.txt:5", " Error closing output file" + io, false, std::string::npos},
      {"RCFAULT_CLOSE=rec.txt:5", " Error closing recipe output file" + io, true,
       std::string::npos},
      {"RCFAULT_ZERO=out.txt:0", " Error closing output file" + io, false, 0},
      {"RCFAULT_ZERO=out.txt:700001", " Error closing output file" + io, false, 700001},
      {"RCFAULT_ZERO=rec.txt:5000", " Error closing recipe output file" + io, true, 5000},
  };
  for (const auto& row : rows) {
    for (const char* threads : threadsways) {
      SCOPED_TRACE(row.fault + " " + threads);
      fs::remove(dir_ / "out.txt");
      fs::remove(dir_ / "rec.txt");
      Ran r = runbinary(dir_, {"in.txt", "out.txt", "-frec.txt"},
                        {preload, row.fault, threads, "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, row.err);
      EXPECT_EQ(r.out.find(" Credited file in out.txt \n") != std::string::npos, row.credited);
      bool rec = row.fault.find("rec.txt") != std::string::npos;
      EXPECT_EQ(r.out.find("  Just recipes in rec.txt\n") != std::string::npos, !rec);
      EXPECT_TRUE(hassummary(r.out)) << r.out;
      fs::path failing = dir_ / (rec ? "rec.txt" : "out.txt");
      std::string want = slurp(dir_ / (rec ? "ref2.txt" : "ref.txt"));
      if (row.size != std::string::npos) want.resize(row.size);
      EXPECT_TRUE(slurp(failing) == want) << fs::file_size(failing);
      if (rec) {
        EXPECT_TRUE(slurp(dir_ / "out.txt") == whole);
      }
    }
  }
}

// A full disk, then a signal as the failed file is closed: that file was
// never complete, so the signal removes it with the other one not yet
// closed. A complete credited file stays, even when the recipe-only file
// met the full disk.
TEST_F(Scratch, FullDiskThenSignal) {
  spill(dir_ / "in.txt", bigcapture());
  ASSERT_EQ(runbinary(dir_, {"in.txt", "ref.txt"}).status, 0);
  struct Row {
    const char* full;
    bool creditedkept;
  } rows[] = {{"RCFAULT_WRITE=out.txt:1000", false}, {"RCFAULT_WRITE=rec.txt:1000", true}};
  for (const auto& row : rows) {
    for (const char* threads : threadsways) {
      SCOPED_TRACE(std::string(row.full) + " " + threads);
      Ran r = runbinary(dir_, {"in.txt", "out.txt", "-frec.txt"},
                        {preload, row.full, "RCFAULT_SIGNAL=out.txt:15", threads,
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(r.status, 128 + SIGTERM);
      EXPECT_FALSE(fs::exists(dir_ / "rec.txt"));
      EXPECT_EQ(fs::exists(dir_ / "out.txt"), row.creditedkept);
      if (row.creditedkept) {
        EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt"));
      }
      fs::remove(dir_ / "out.txt");
    }
  }
}

// The counts of a run that meets a full disk are the same with the threads
// on and off: where the reading stops does not depend on them.
TEST_F(Scratch, FullDiskCountsSameWithAndWithoutThreads) {
  std::string text = bigcapture() + numbered(std::size_t{3} << 20) + bigcapture();
  spill(dir_ / "in.txt", text);
  for (std::size_t after : {std::size_t{1000}, std::size_t{1} << 20, std::size_t{3000001}}) {
    std::string out[2];
    for (int i = 0; i < 2; ++i) {
      fs::remove(dir_ / "out.txt");
      fs::remove(dir_ / "rec.txt");
      Ran r = runbinary(dir_, {"in.txt", "out.txt", "-frec.txt"},
                        {preload, "RCFAULT_WRITE=out.txt:" + std::to_string(after), threadsways[i],
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(r.status, 1);
      EXPECT_GT(linesread(r.out), 0) << r.out;
      EXPECT_LT(linesread(r.out), 300000) << r.out;
      out[i] = r.out + slurp(dir_ / "rec.txt");
    }
    EXPECT_TRUE(out[0] == out[1]) << after << "\n"
                                  << out[0].substr(0, 300) << "\n---\n"
                                  << out[1].substr(0, 300);
  }
}

// Recipes whose lines say they are continued, the next header's top found
// and its bottom not, or its bottom found with a sender other than the
// recipe's or the same: splices that give back what they looked at in the
// reader's buffer, keep the next message or join, across its edges.
std::string continuedcapture(std::size_t size) {
  const std::string header =
      "===================\n BBS: Kitchen\nFrom: CHRIS POSTER   Refer#: NONE\n-----------\n";
  std::string recipe = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Soup\n";
  for (int i = 0; i < 120; ++i) {
    recipe += "Continued in next message...\n";
    if (i % 3 == 0) recipe += "===========\n";
    if (i % 40 == 39) {
      recipe += (i % 80 == 39 ? header : "===================\nFrom: OTHER POSTER\n-----------\n");
    }
    recipe += "  " + std::to_string(i) + " c  Water\n";
  }
  recipe += "MMMMM\n\n";
  std::string text;
  while (text.size() < size) text += header + recipe;
  return text;
}

// A full disk met while continued recipes are spliced: the run stops
// reading once the failure is known, whatever the splice had looked at, at
// the same place with the threads on and off, and well before the input's
// end.
TEST_F(Scratch, FullDiskWithContinuedRecipesCountsSame) {
  const std::string text = continuedcapture(std::size_t{12} << 20);
  spill(dir_ / "in.txt", text);
  const long long lines = std::count(text.begin(), text.end(), '\n');
  for (std::size_t after :
       {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 20, std::size_t{3000001}}) {
    std::string out[2];
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(std::string(threadsways[i]) + " after " + std::to_string(after));
      fs::remove(dir_ / "out.txt");
      fs::remove(dir_ / "rec.txt");
      Ran r = runbinary(dir_, {"in.txt", "out.txt", "-frec.txt"},
                        {preload, "RCFAULT_WRITE=out.txt:" + std::to_string(after), threadsways[i],
                         "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, " Error closing output file: No space left on device\n");
      EXPECT_TRUE(hassummary(r.out)) << r.out;
      EXPECT_EQ(r.out.find("Credited file in"), std::string::npos) << r.out;
      EXPECT_EQ(fs::file_size(dir_ / "out.txt"), static_cast<std::uintmax_t>(after));
      long long read = linesread(r.out);
      ASSERT_GT(read, 0) << r.out;
      ASSERT_LT(read, lines) << r.out;
      // The failure is known once the reader has moved on to a buffer or two
      // after the one that held the failing bytes' line: the lines read end
      // before that.
      std::size_t end = 0;
      for (long long k = 0; k < read; ++k) end = text.find('\n', end) + 1;
      EXPECT_LT(end, after + (std::size_t{3} << 20)) << r.out;
      out[i] = r.out + slurp(dir_ / "rec.txt");
    }
    EXPECT_TRUE(out[0] == out[1]) << after << "\n"
                                  << out[0].substr(0, 300) << "\n---\n"
                                  << out[1].substr(0, 300);
  }
}

// A file-size limit makes a write fail with EFBIG, reported as a failed
// write, whether the writes are made on the writers' threads or not.
TEST_F(Scratch, FileSizeLimit) {
  const char* prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit)) GTEST_SKIP() << "no prlimit";
  std::string text = bigcapture();
  spill(dir_ / "in.txt", text);
  const std::size_t limit = 1000000;
  for (const char* threads : threadsways) {
    SCOPED_TRACE(threads);
    fs::remove(dir_ / "out.txt");
    Ran r = rc::test::runprogram(
        prlimit, dir_, {"--fsize=" + std::to_string(limit), RC_BINARY, "in.txt", "out.txt"},
        {threads});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, " Error closing output file: File too large\n");
    EXPECT_EQ(r.out.find("Credited file in"), std::string::npos);
    EXPECT_TRUE(hassummary(r.out)) << r.out;
    EXPECT_EQ(fs::file_size(dir_ / "out.txt"), limit);
  }
}

// Titles that cannot be shown do not stop the run, but fail it: the files
// and the messages are those of a run that could show them, the status is
// 1, and standard error is told why when it can be written again.
TEST_F(Scratch, TitlesCannotBeShown) {
  spill(dir_ / "in.txt", titled);
  Ran ref = runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt", "-t"});
  ASSERT_EQ(ref.status, 0);
  ASSERT_NE(ref.err, "");
  struct Row {
    const char* name;
    std::vector<std::string> env;
    rc::test::Stdio io;
    const char* err;
  } rows[] = {
      {"full", {}, {0, "", -1, -1}, nullptr},
      {"titles fail",
       {preload, "RCFAULT_TITLES=1", "ASAN_OPTIONS=verify_asan_link_order=0"},
       {},
       " Error writing standard error: Unknown error\n"},
  };
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  rows[0].io.err = full;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "rec.txt");
    Ran r = runbinary(dir_, {"in.txt", "out.txt", "-frec.txt", "-t"}, row.env, row.io);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, asoutputs(ref.out));
    if (row.err != nullptr) {
      EXPECT_EQ(r.err, row.err);
    }
    EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt"));
    EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt"));
  }
  ::close(full);
}

// The memory a run takes does not grow with its input: the peak resident
// memory stays under 8 MiB, with both outputs and the threads on or off, on
// a capture many times the reader's buffers. GNU time measures it from a
// process of its own, which starts small (a child of this process would
// count this process's memory too). Sanitized builds take memory of their
// own and are not measured.
TEST_F(Scratch, PeakMemoryStaysSmall) {
  if (sanitized) GTEST_SKIP() << "a sanitized build";
  const char* gnutime = "/usr/bin/time";
  if (!fs::exists(gnutime)) GTEST_SKIP() << "no GNU time";
  {
    std::string text;
    while (text.size() < (std::size_t{48} << 20)) text += bigcapture();
    spill(dir_ / "in.txt", text);
  }
  for (const char* threads : threadsways) {
    SCOPED_TRACE(threads);
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "rec.txt");
    Ran r = rc::test::runprogram(
        gnutime, dir_,
        {"-f", "%M", "-o", "peak", RC_BINARY, "in.txt", "out.txt", "-frec.txt", "-t"}, {threads});
    EXPECT_EQ(r.status, 0);
    long kib = std::atol(slurp(dir_ / "peak").c_str());
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 8 * 1024);
  }
  // With --unique, 1 MiB more at most for what is held: of a capture of
  // one recipe over and over, and of one recipe of 48 MiB, written as it
  // comes once past 1 MiB.
  std::string huge = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Huge\n";
  while (huge.size() < (std::size_t{48} << 20))
    huge += "  1 c  Water, and a line of a long recipe\n";
  spill(dir_ / "huge.txt", huge + "MMMMM\n");
  for (const char* in : {"in.txt", "huge.txt"}) {
    for (const char* threads : threadsways) {
      SCOPED_TRACE(std::string(in) + " " + threads);
      fs::remove(dir_ / "out.txt");
      fs::remove(dir_ / "rec.txt");
      Ran r = rc::test::runprogram(
          gnutime, dir_,
          {"-f", "%M", "-o", "peak", RC_BINARY, in, "out.txt", "-frec.txt", "--unique"}, {threads});
      EXPECT_EQ(r.status, 0);
      long kib = std::atol(slurp(dir_ / "peak").c_str());
      EXPECT_GT(kib, 0);
      EXPECT_LT(kib, 9 * 1024);
    }
  }
}

// The threads take little address space: with every output, the index
// and --unique on a million distinct recipes, a run under an address-space
// limit of 192,000 KiB to 448,000 KiB (ulimit -v) ends well, its index
// whole, though a thread's default stack (the stack limit, here 64 MiB)
// and arena alone would take more than a tenth of it. Sanitized builds
// reserve terabytes and are not run so.
TEST_F(Scratch, AddressSpaceLimit) {
  if (sanitized) GTEST_SKIP() << "a sanitized build";
  constexpr int recipes = 1000000;
  {
    std::string text;
    text.reserve(std::size_t{recipes} * 56);
    for (int i = 0; i < recipes; ++i) {
      text += "MMMMM----- Meal-Master\n Title: R";
      text += std::to_string(i);
      text += "\n 1 c  Water ";
      text += std::to_string(i * 7);
      text += "\nMMMMM\n";
    }
    spill(dir_ / "in.txt", text);
  }
  for (const char* kib : {"192000", "256000", "448000"}) {
    SCOPED_TRACE(kib);
    for (const char* f : {"out.txt", "rec.txt", "ix.jsonl"}) fs::remove(dir_ / f);
    Ran r = rc::test::runprogram(
        "/bin/sh", dir_,
        {"-c",
         std::string("ulimit -s 65536 2>/dev/null; ulimit -v ") + kib + " && exec \"$0\" \"$@\"",
         RC_BINARY, "in.txt", "out.txt", "-frec.txt", "--index=ix.jsonl", "--unique", "-t"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err.find("Out of memory"), std::string::npos);
    std::string index = slurp(dir_ / "ix.jsonl");
    EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), recipes);
  }
}

// Anything at the wanted name is left as it was; the output goes to the
// first free alternate.
TEST_F(Scratch, NeverOverwriteNeverFollow) {
  spill(dir_ / "in.txt", "MMMMM----- Meal-Master\nx\nMMMMM\n");
  for (const rc::test::FileKind& k : rc::test::filekinds) {
    fs::path wanted = dir_ / (std::string(k.name) + ".txt");
    k.make(wanted);
    Ran r =
        runbinary(dir_, {"in.txt", wanted.filename().string(), "-f" + wanted.filename().string()});
    EXPECT_EQ(r.status, 0) << k.name;
    std::string stem = std::string(k.name) + ".";
    EXPECT_NE(r.out.find(" Credited file in " + stem + "1 \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Just recipes in " + stem + "2\n"), std::string::npos) << r.out;
    EXPECT_TRUE(k.kept(wanted)) << k.name;
  }
}

TEST_F(Scratch, NoPermissionToCreate) {
  spill(dir_ / "in.txt", "hello\n");
  fs::create_directory(dir_ / "locked");
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_, fs::perms::others_all, fs::perm_options::add);
  fs::permissions(dir_ / "in.txt", fs::perms::others_read, fs::perm_options::add);
  std::vector<std::string> args{"in.txt", "locked/out.txt"};
  Ran r;
  if (geteuid() == 0) {
    // Root may create anywhere; run the program as an ordinary user instead.
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", RC_BINARY});
    r = rc::test::runprogram("/usr/bin/setpriv", dir_, args);
  } else {
    r = runbinary(dir_, args);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\n locked/out.txt");
  EXPECT_EQ(r.err, " - couldn't open: : Permission denied\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

TEST_F(Scratch, HostileCommandLines) {
  const std::string recipe = "MMMMM----- Meal-Master\nx\nMMMMM\n";
  spill(dir_ / "in.txt", recipe);
  std::string huge(100000, 'h');
  std::vector<std::string> many{"in.txt", "out4.txt"};
  for (int i = 0; i < 5000; ++i) many.push_back(i % 2 == 0 ? "-t" : "-lword");
  struct Row {
    std::vector<std::string> words;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // all of standard error
  } rows[] = {
      {{"in.txt", "out1.txt", "-l" + huge, "-r" + huge},
       0,
       "\nCredit line input was truncated to:\n\n  " + std::string(78, 'h') + "\n\n\n",
       ""},
      {{"in.txt", "out2.txt", "-l", "", "", "-", "--", "---"},
       0,
       " -l entered, but no value provided so it was ignored\n"
       "\nUnexpected cmd arg: ',,'\n\nUnexpected cmd arg: ',,'\n"
       "\nUnexpected cmd arg: ',-,'\n\nUnexpected cmd arg: ',--,'\n"
       "\nUnexpected cmd arg: ',---,'\n",
       ""},
      {{"in.txt", "out3.txt", "-f" + huge},
       1,
       " " + huge.substr(2),
       " - couldn't open: : File name too long\n"},
      {{huge}, 1, " Can't open input recipe file  " + huge + "\n", ""},
      {{"", "in.txt"}, 1, " Provide an input file name for processing\n", ""},
      {many, 0, " Credited file in out4.txt \n", ""},
  };
  for (const auto& row : rows) {
    Ran r = runbinary(dir_, row.words);
    EXPECT_EQ(r.status, row.status) << row.words.size() << " words";
    EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out.substr(0, 300);
    EXPECT_EQ(r.err, row.err);
  }
  EXPECT_EQ(slurp(dir_ / "in.txt"), recipe);
  EXPECT_EQ(slurp(dir_ / "out1.txt"),
            "MMMMM----- Meal-Master\nx\n\n  " + std::string(78, 'h') + "\nMMMMM\n");
  EXPECT_EQ(slurp(dir_ / "out4.txt"),
            "MMMMM----- Meal-Master\nx\n\n  " + std::string("word").append(36, ' ') + "\nMMMMM\n");
}

// The names in a folder.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Outputs are as private as the input, less the umask; an input that is no
// regular file gives what a new file gets.
TEST_F(Scratch, OutputsKeepTheInputsPermissions) {
  spill(dir_ / "in.txt", titled);
  struct Row {
    int input;  // the input's mode, or -1 for /dev/null
    mode_t mask;
    fs::perms want;
  } rows[] = {
      {0600, 022, fs::perms(0600)}, {0640, 022, fs::perms(0640)}, {0600, 077, fs::perms(0600)},
      {0640, 077, fs::perms(0600)}, {0444, 022, fs::perms(0444)}, {-1, 022, fs::perms(0644)},
      {-1, 077, fs::perms(0600)},   {0755, 022, fs::perms(0644)}, {0700, 022, fs::perms(0600)},
  };
  int n = 0;
  for (const auto& row : rows) {
    std::string in = "/dev/null";
    if (row.input >= 0) {
      in = "in" + std::to_string(n) + ".txt";
      spill(dir_ / in, titled);
      fs::permissions(dir_ / in, fs::perms(row.input));
    }
    std::string out = "out" + std::to_string(n) + ".txt";
    std::string rec = "rec" + std::to_string(n++) + ".txt";
    mode_t was = umask(row.mask);
    Ran r = runbinary(dir_, {in, out, "-f" + rec});
    umask(was);
    EXPECT_EQ(r.status, 0) << in;
    for (const auto& name : {out, rec}) {
      EXPECT_EQ(fs::status(dir_ / name).permissions() & fs::perms::all, row.want)
          << in << " " << std::oct << row.input << " umask " << row.mask << " " << name;
    }
  }
}

// A closed standard descriptor is never taken by a file of the run: the
// credited file and the messages are those of a run with all three open.
TEST_F(Scratch, ClosedStandardDescriptors) {
  spill(dir_ / "in.txt", titled);
  Ran ref = runbinary(dir_, {"in.txt", "ref.txt", "-t"});
  ASSERT_EQ(ref.status, 0);
  ASSERT_NE(ref.err, "");
  std::string want = slurp(dir_ / "ref.txt");
  for (unsigned closed = 1; closed < 8; ++closed) {
    std::string out = "out" + std::to_string(closed) + ".txt";
    rc::test::Stdio io;
    io.closed = closed;
    Ran r = runbinary(dir_, {"in.txt", out, "-t"}, {}, io);
    EXPECT_EQ(r.status, 0) << "closed " << closed;
    EXPECT_TRUE(slurp(dir_ / out) == want) << "closed " << closed;
    if ((closed & 2) == 0) {
      std::string msgs = ref.out;
      msgs.replace(msgs.find("ref.txt"), 7, out);
      EXPECT_EQ(r.out, msgs) << "closed " << closed;
    }
    if ((closed & 4) == 0) {
      EXPECT_EQ(r.err, ref.err) << "closed " << closed;
    }
  }
}

// Messages that cannot be written end the run in failure, whatever it was.
TEST_F(Scratch, StandardOutputCannotBeWritten) {
  spill(dir_ / "in.txt", titled);
  std::vector<std::string> chatty{"in.txt", "out2.txt"};
  // Enough complaints to fill the stream's buffer before the end.
  for (int i = 0; i < 300; ++i) chatty.emplace_back("-x");
  struct Row {
    std::vector<std::string> words;
    const char* file;    // the credited file, finished all the same
    const char* before;  // what standard error says first
  } rows[] = {
      {{"in.txt", "out1.txt"}, "out1.txt", ""},
      {chatty, "out2.txt", ""},
      {{"--help"}, nullptr, ""},
      {{"--version"}, nullptr, ""},
      {{}, nullptr, ""},
      {{"missing.txt"}, nullptr, ""},
      // The flush before the report of a failed open fails first; its
      // reason is the one given at the end.
      {{"in.txt", "nodir/out.txt"}, nullptr, " - couldn't open: : No such file or directory\n"},
  };
  ASSERT_EQ(runbinary(dir_, {"in.txt", "ref.txt"}).status, 0);
  rc::test::Stdio io;
  io.out = "/dev/full";
  for (const auto& row : rows) {
    std::string what = row.words.empty() ? "no words" : row.words[0] + " " + row.words.back();
    Ran r = runbinary(dir_, row.words, {}, io);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err,
              std::string(row.before) + " Error writing standard output: No space left on device\n")
        << what;
    if (row.file != nullptr) {
      EXPECT_TRUE(slurp(dir_ / row.file) == slurp(dir_ / "ref.txt")) << what;
    }
  }
}

// A pipe closed by its reader ends the run by SIGPIPE, as for any tool. The
// messages go out last, so the files are complete by then and stay.
TEST_F(Scratch, StandardOutputPipeClosed) {
  spill(dir_ / "in.txt", titled);
  ASSERT_EQ(runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt"}).status, 0);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ::close(p[0]);
  rc::test::Stdio io;
  io.outfd = p[1];
  Ran r = runbinary(dir_, {"in.txt", "out.txt", "-frec.txt"}, {}, io);
  ::close(p[1]);
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt"));
  EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt"));
}

// A signal in the middle of a run removes the files it was writing and ends
// it by that signal. The input is a FIFO: once more has been put into it than
// it holds, the program is reading, so both outputs exist.
// With the index as well, all three outputs go.
TEST_F(Scratch, SignalMidRunLeavesNoFile) {
  std::signal(SIGPIPE, SIG_IGN);  // a program that ended early must not end the test
  std::string text = bigcapture();
  const std::vector<std::string> ways[] = {
      {"in.fifo", "out.txt", "-frec.txt"},
      {"in.fifo", "out.txt", "-frec.txt", "--index=ix.jsonl"},
      {"in.fifo", "out.txt", "--index=ix.jsonl"},
  };
  for (const std::vector<std::string>& args : ways) {
    bool rec = args[2] == "-frec.txt";
    bool index = args.back() == "--index=ix.jsonl";
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
      SCOPED_TRACE(args.back() + " " + std::to_string(sig));
      fs::path fifo = dir_ / "in.fifo";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      pid_t pid = rc::test::startprogram(RC_BINARY, dir_, args);
      ASSERT_GT(pid, 0);
      int fd = openwriter(fifo, pid);
      EXPECT_GE(fd, 0);
      if (fd >= 0) {
        auto room = static_cast<std::size_t>(::fcntl(fd, F_GETPIPE_SZ));
        ASSERT_LT(room + 65536, text.size());
        EXPECT_TRUE(putall(fd, std::string_view(text).substr(0, room + 65536)));
        EXPECT_TRUE(fs::exists(dir_ / "out.txt"));
        EXPECT_EQ(fs::exists(dir_ / "rec.txt"), rec);
        EXPECT_EQ(fs::exists(dir_ / "ix.jsonl"), index);
      }
      ::kill(pid, sig);
      Ran r = rc::test::finish(pid, dir_);
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(r.status, 128 + sig);
      EXPECT_EQ(names(dir_), std::set<std::string>{"in.fifo"});
      fs::remove(fifo);
    }
  }
  std::signal(SIGPIPE, SIG_DFL);
}

// A run started with SIGINT ignored, as a shell starts a job in the
// background, keeps ignoring it: the signal comes while the program waits
// for more of its input, and the run ends whole.
TEST_F(Scratch, IgnoredInterruptStaysIgnored) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string text = bigcapture();
  spill(dir_ / "in.txt", text);
  ASSERT_EQ(runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt"}).status, 0);
  fs::path fifo = dir_ / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The shell ignores SIGINT and hands that on to the program it becomes.
  pid_t pid = rc::test::startprogram(
      "/bin/sh", dir_,
      {"-c", "trap '' INT; exec \"$0\" \"$@\"", RC_BINARY, "in.fifo", "out.txt", "-frec.txt"});
  ASSERT_GT(pid, 0);
  int fd = openwriter(fifo, pid);
  ASSERT_GE(fd, 0);
  auto room = static_cast<std::size_t>(::fcntl(fd, F_GETPIPE_SZ));
  ASSERT_LT(room + 65536, text.size());
  EXPECT_TRUE(putall(fd, std::string_view(text).substr(0, room + 65536)));
  ::kill(pid, SIGINT);
  EXPECT_TRUE(putall(fd, std::string_view(text).substr(room + 65536)));
  ::close(fd);
  Ran r = rc::test::finish(pid, dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt"));
  EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt"));
  std::signal(SIGPIPE, SIG_DFL);
}

// A file that gives its size as 0 when opened, as those of /proc do, is read
// to its end: every byte copied and no read error.
TEST_F(Scratch, FileOfSizeZeroWhenOpenedIsReadWhole) {
  if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc";
  Ran r = runbinary(dir_, {"/proc/version", "out.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string want = slurp("/proc/version");
  ASSERT_NE(want, "");
  EXPECT_TRUE(slurp(dir_ / "out.txt") == want);
  EXPECT_NE(r.out.find(" Lines read: 1 "), std::string::npos) << r.out;
}

// A signal while --unique holds a recipe, whose end has not come: no output
// is left, the recipe-only file neither, which has no byte of that recipe,
// nor the index.
TEST_F(Scratch, SignalWhileARecipeIsHeld) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string text = "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Long\n";
  while (text.size() < 400000) text += "  a line of a recipe that has not ended yet\n";
  for (int sig : {SIGTERM, SIGINT}) {
    fs::path fifo = dir_ / "in.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = rc::test::startprogram(
        RC_BINARY, dir_, {"in.fifo", "out.txt", "-frec.txt", "--unique", "--index=ix.jsonl"});
    ASSERT_GT(pid, 0);
    int fd = openwriter(fifo, pid);
    EXPECT_GE(fd, 0) << sig;
    if (fd >= 0) {
      auto room = static_cast<std::size_t>(::fcntl(fd, F_GETPIPE_SZ));
      ASSERT_LT(room + 65536, text.size());
      EXPECT_TRUE(putall(fd, std::string_view(text).substr(0, room + 65536))) << sig;
      EXPECT_TRUE(fs::exists(dir_ / "out.txt") && fs::exists(dir_ / "rec.txt") &&
                  fs::exists(dir_ / "ix.jsonl"))
          << sig;
      EXPECT_EQ(fs::file_size(dir_ / "rec.txt"), 0u) << sig;
    }
    ::kill(pid, sig);
    Ran r = rc::test::finish(pid, dir_);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(names(dir_), std::set<std::string>{"in.fifo"}) << sig;
    fs::remove(fifo);
  }
  std::signal(SIGPIPE, SIG_DFL);
}

// A SIGBUS sent to the process is no fault of a mapping (the input is never
// mapped): it ends the run by its default action, as it would any program.
TEST_F(Scratch, SigbusSentEndsTheRun) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  std::signal(SIGPIPE, SIG_IGN);
  std::string text = bigcapture();
  fs::path fifo = dir_ / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A sanitized build would take the signal for a fault of its own.
  pid_t pid = rc::test::startprogram("/usr/bin/prlimit", dir_,
                                     {"--core=0", RC_BINARY, "in.fifo", "out.txt"},
                                     {"ASAN_OPTIONS=handle_sigbus=0"});
  ASSERT_GT(pid, 0);
  int fd = openwriter(fifo, pid);
  ASSERT_GE(fd, 0);
  auto room = static_cast<std::size_t>(::fcntl(fd, F_GETPIPE_SZ));
  EXPECT_TRUE(putall(fd, std::string_view(text).substr(0, room + 65536)));
  ::kill(pid, SIGBUS);
  Ran r = rc::test::finish(pid, dir_);
  ::close(fd);
  EXPECT_EQ(r.status, 128 + SIGBUS);
  std::signal(SIGPIPE, SIG_DFL);
}

// A file closed in full stays when a signal comes after it; the one not yet
// closed goes. The shim raises the signal as soon as the named file is
// closed: the credited file is closed first, the input last.
TEST_F(Scratch, SignalAfterCloseKeepsClosedFiles) {
  spill(dir_ / "in.txt", bigcapture());
  ASSERT_EQ(runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt"}).status, 0);
  struct Row {
    const char* fault;
    int sig;
    bool reckept;
  } rows[] = {
      {"RCFAULT_SIGNAL=out.txt:15", SIGTERM, false},
      {"RCFAULT_SIGNAL=in.txt:2", SIGINT, true},
  };
  for (const auto& row : rows) {
    Ran r = faulty({"in.txt", "out.txt", "-frec.txt"}, row.fault);
    EXPECT_EQ(r.status, 128 + row.sig) << row.fault;
    EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt")) << row.fault;
    EXPECT_EQ(fs::exists(dir_ / "rec.txt"), row.reckept) << row.fault;
    if (row.reckept) {
      EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt"));
    }
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "rec.txt");
  }
}

// The same with the index, closed last of the outputs: a signal after the
// recipe-only file is closed removes the index alone; after the index is
// closed, every output stays.
TEST_F(Scratch, SignalAfterCloseKeepsClosedIndex) {
  spill(dir_ / "in.txt", bigcapture());
  ASSERT_EQ(runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt", "--index=ref.jsonl"}).status, 0);
  struct Row {
    const char* fault;
    bool indexkept;
  } rows[] = {{"RCFAULT_SIGNAL=rec.txt:15", false}, {"RCFAULT_SIGNAL=ix.jsonl:15", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fault);
    Ran r = faulty({"in.txt", "out.txt", "-frec.txt", "--index=ix.jsonl"}, row.fault);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt"));
    EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt"));
    EXPECT_EQ(fs::exists(dir_ / "ix.jsonl"), row.indexkept);
    if (row.indexkept) {
      EXPECT_TRUE(slurp(dir_ / "ix.jsonl") == slurp(dir_ / "ref.jsonl"));
    }
    for (const char* name : {"out.txt", "rec.txt", "ix.jsonl"}) fs::remove(dir_ / name);
  }
}

// Every allocation in turn fails, and every such run ends with the message
// and status 1, until there are no more allocations to fail.

TEST_F(Scratch, OutOfMemory) {
  spill(dir_ / "in.txt", titled);
  Ran ref = runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt", "-t"});
  ASSERT_EQ(ref.status, 0);
  int k = 1;
  for (;; ++k) {
    Ran r = faulty({"in.txt", "out.txt", "-frec.txt", "-t"}, "RCFAULT_NEW=" + std::to_string(k));
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "rec.txt");
    if (r.status == 0) {
      // What failed could be done without: the run is the one it would be.
      EXPECT_EQ(r.out, asoutputs(ref.out)) << k;
      EXPECT_EQ(r.err, ref.err) << k;
      break;
    }
    EXPECT_EQ(r.status, 1) << k;
    EXPECT_EQ(r.err, " Out of memory\n") << k;
    ASSERT_LT(k, 100) << "allocations never end";
  }
  EXPECT_GT(k, 3) << "too few allocations failed: is the shim's operator new used?";
}

// One allocation fails, each in turn. Memory the run cannot do without ends
// it with the message and status 1; a writer's thread and its batch are not
// such memory: without them the run goes on, and its files, messages and
// titles are those of a run that had them.
TEST_F(Scratch, OneAllocationFails) {
  spill(dir_ / "in.txt", titled);
  Ran ref = runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt", "-t"});
  ASSERT_EQ(ref.status, 0);
  int failed = 0;
  int last = 0;    // the last allocation whose failure ended the run
  int spared = 0;  // runs that went on without an allocation before it
  const int most = 80;
  std::vector<int> went;
  for (int k = 1; k <= most; ++k) {
    Ran r = faulty({"in.txt", "out.txt", "-frec.txt", "-t"}, "RCFAULT_NEWONE=" + std::to_string(k));
    if (r.status == 0) {
      EXPECT_EQ(r.out, asoutputs(ref.out)) << k;
      EXPECT_EQ(r.err, ref.err) << k;
      EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt")) << k;
      EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt")) << k;
      went.push_back(k);
    } else {
      EXPECT_EQ(r.status, 1) << k;
      EXPECT_EQ(r.err, " Out of memory\n") << k;
      ++failed;
      last = k;
    }
    fs::remove(dir_ / "out.txt");
    fs::remove(dir_ / "rec.txt");
  }
  for (int k : went) spared += k < last ? 1 : 0;
  EXPECT_GT(failed, 3) << "too few allocations failed: is the shim's operator new used?";
  EXPECT_LT(last, most - 20) << "allocations never end";
  EXPECT_GT(spared, 0) << "no allocation could be done without";
}

// With --unique, one allocation fails, each in turn, with the check's threads
// and without: the check's memory may run short anywhere, in a gatherer, in
// the step that judges, in the verdicts handed back. The run never waits for
// ever nor aborts; it ends as a run without the fault or with the message and
// status 1, and its outputs are complete either way.
TEST_F(Scratch, OneAllocationFailsWithUnique) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text += "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Dish " +
            std::to_string(i % 3) + "\n      1 c  Oats\n  Bake it.\nMMMMM\n\n";
  }
  spill(dir_ / "in.txt", text);
  Ran ref = runbinary(dir_, {"in.txt", "ref.txt", "-fref2.txt", "--unique"});
  ASSERT_EQ(ref.status, 0);
  ASSERT_NE(ref.out.find(" Duplicates left out: 3 \n"), std::string::npos);
  for (const char* threads : {"RECIPECREDIT_THREADS=1", "RECIPECREDIT_THREADS=0"}) {
    int failed = 0;
    int last = 0;  // the last allocation whose failure ended the run
    const int most = 120;
    for (int k = 1; k <= most; ++k) {
      // A run that hangs is ended by the timeout, with status 124.
      Ran r = rc::test::runprogram("/usr/bin/timeout", dir_,
                                   {"20", RC_BINARY, "in.txt", "out.txt", "-frec.txt", "--unique"},
                                   {preload, "RCFAULT_NEWONE=" + std::to_string(k), threads,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_TRUE(r.status == 0 || r.status == 1) << threads << " " << k << ": " << r.status;
      if (r.status == 0) {
        EXPECT_EQ(r.out, asoutputs(ref.out)) << threads << " " << k;
        EXPECT_EQ(r.err, ref.err) << threads << " " << k;
        EXPECT_TRUE(slurp(dir_ / "rec.txt") == slurp(dir_ / "ref2.txt")) << threads << " " << k;
      } else if (r.status == 1) {
        EXPECT_EQ(r.err, " Out of memory\n") << threads << " " << k;
        ++failed;
        last = k;
      }
      // The credited file is whole whenever the run got to write it.
      if (hassummary(r.out)) {
        EXPECT_TRUE(slurp(dir_ / "out.txt") == slurp(dir_ / "ref.txt")) << threads << " " << k;
      }
      fs::remove(dir_ / "out.txt");
      fs::remove(dir_ / "rec.txt");
    }
    EXPECT_LT(last, most - 20) << threads << ": allocations never end";
    EXPECT_GT(failed, 3) << threads << ": too few allocations failed";
  }
}

// Titles shown on a terminal cannot drive it: each control byte but the tab
// shows as '?'. Written to a file, a title is byte for byte as read.
TEST_F(Scratch, TitlesOnATerminal) {
  const std::string title =
      " Esc\x1b]0;owned\x07 bell\x01\x7f\ttab\x1b"
      "c\r end";
  spill(dir_ / "in.txt", "MMMMM----- Meal-Master\n Title:" + title + "\n x\nMMMMM\n");
  std::string raw =
      " ESC\x1b]0;OWNED\x07 BELL\x01\x7f\tTAB\x1b"
      "C\r END\n";
  std::string safe = " ESC?]0;OWNED? BELL??\tTAB?C? END\n";

  Ran r = runbinary(dir_, {"in.txt", "out1.txt", "-t"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, raw);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no terminal";
  int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  cfmakeraw(&tio);  // the bytes as the program wrote them
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
  rc::test::Stdio io;
  io.err = slave;
  r = runbinary(dir_, {"in.txt", "out2.txt", "-t"}, {}, io);
  EXPECT_EQ(r.status, 0);
  std::string shown;
  pollfd p{master, POLLIN, 0};
  while (shown.size() < safe.size() && ::poll(&p, 1, 10000) > 0) {
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  ::close(slave);
  ::close(master);
  EXPECT_EQ(shown, safe);
  EXPECT_TRUE(slurp(dir_ / "out1.txt") == slurp(dir_ / "out2.txt"));
}

}  // namespace

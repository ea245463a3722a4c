// The line reader and the writer: pieces of at most 179 characters with a
// CR LF line end counted as one, every byte kept, and buffer edges unseen.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/reader.h"
#include "io/writer.h"

namespace rc {
namespace {

// A descriptor reading `data` from memory.
int memfile(const std::string& data) {
  int fd = memfd_create("input", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// A memory file for a writer to write to, read back when the writer is done.
class MemOut {
 public:
  MemOut() : fd_(memfd_create("out", 0)), keep_(::dup(fd_)) {}
  ~MemOut() { ::close(keep_); }
  MemOut(const MemOut&) = delete;
  MemOut& operator=(const MemOut&) = delete;
  // The descriptor for the writer, which closes it.
  int fd() const { return fd_; }
  std::string text() const {
    std::string got;
    char buf[65536];
    for (off_t at = 0;;) {
      ssize_t n = pread(keep_, buf, sizeof buf, at);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
  int keep_;
};

struct Piece {
  std::string raw;
  Eol eol;
};

std::vector<Piece> pieces(const std::string& data, std::size_t size = LineReader::bufsize,
                          bool ahead = true) {
  LineReader r(memfile(data), size, ahead);
  std::vector<Piece> out;
  Line l;
  while (r.next(l)) out.push_back({std::string(l.raw()), l.eol});
  EXPECT_EQ(r.error(), 0);
  return out;
}

std::string xs(std::size_t n, char c = 'x') {
  return std::string(n, c);
}

struct SplitRow {
  const char* name;
  std::string input;
  std::vector<std::string> raws;
};

const SplitRow splits[] = {
    {"lf_lines", "ab\ncd\n", {"ab\n", "cd\n"}},
    {"crlf_lines", "ab\r\ncd\r\n", {"ab\r\n", "cd\r\n"}},
    {"mixed", "ab\r\ncd\nef\r\n", {"ab\r\n", "cd\n", "ef\r\n"}},
    {"empty_lines", "\n\r\n\n", {"\n", "\r\n", "\n"}},
    {"last_without_end", "ab\ncd", {"ab\n", "cd"}},
    {"lone_cr_is_data", "a\rb\n\r", {"a\rb\n", "\r"}},
    {"cr_cr_lf", "a\r\r\n", {"a\r\r\n"}},
    {"ctrl_z_and_nul", std::string("a\x1a\0b\n\x1a", 6), {std::string("a\x1a\0b\n", 5), "\x1a"}},
    {"len_178_lf", xs(178) + "\n", {xs(178) + "\n"}},
    {"len_179_lf", xs(179) + "\n", {xs(179), "\n"}},
    {"len_180_lf", xs(180) + "\n", {xs(179), "x\n"}},
    {"len_178_crlf", xs(178) + "\r\n", {xs(178) + "\r\n"}},
    {"len_179_crlf", xs(179) + "\r\n", {xs(179), "\r\n"}},
    {"len_180_crlf", xs(180) + "\r\n", {xs(179), "x\r\n"}},
    {"len_358_lf", xs(358) + "\n", {xs(179), xs(179), "\n"}},
    {"len_179_no_end", xs(179), {xs(179)}},
    {"len_180_no_end", xs(180), {xs(179), "x"}},
    {"cr_at_179", xs(178) + "\r" + "y\n", {xs(178) + "\r", "y\n"}},
    {"empty_file", "", {}},
};

// Rows print as their names, which keeps the names of the tests short.
void PrintTo(const SplitRow& row, std::ostream* os) {
  *os << row.name;
}

class Split : public ::testing::TestWithParam<SplitRow> {};

// Each piece as read, and the kind of its line end: CR LF when it ends so, LF
// when it ends in a lone LF, and none when it ends in neither (a piece cut at
// 179 characters, the last line, a lone CR).
TEST_P(Split, Pieces) {
  std::vector<std::string> got;
  for (const auto& p : pieces(GetParam().input)) {
    got.push_back(p.raw);
    bool lf = !p.raw.empty() && p.raw.back() == '\n';
    bool crlf = lf && p.raw.size() > 1 && p.raw[p.raw.size() - 2] == '\r';
    EXPECT_EQ(p.eol, crlf ? Eol::crlf : lf ? Eol::lf : Eol::none) << p.raw;
  }
  EXPECT_EQ(got, GetParam().raws);
}

INSTANTIATE_TEST_SUITE_P(Reader, Split, ::testing::ValuesIn(splits),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines of every length around the piece limit, in a file many buffers long,
// so that pieces and CR LF pairs straddle every buffer edge: the pieces put
// together give back the input, and no piece breaks the limit.
TEST(Reader, LosslessAcrossBufferEdges) {
  std::string data;
  for (std::size_t i = 0; data.size() < 3 * LineReader::bufsize + 1000; ++i) {
    data += xs(i % 400, static_cast<char>('a' + i % 26));
    data += (i % 3 == 0) ? "\n" : "\r\n";
  }
  data += "tail";
  // Through large and small buffers, read ahead and not.
  for (bool ahead : {true, false}) {
    for (std::size_t size : {LineReader::minbufsize, std::size_t{8192}, LineReader::bufsize}) {
      std::string back;
      for (const auto& p : pieces(data, size, ahead)) {
        std::size_t logical = p.raw.size() - (p.eol == Eol::crlf ? 1 : 0);
        ASSERT_LE(logical, maxpiece);
        ASSERT_TRUE(logical == maxpiece || p.eol != Eol::none ||
                    back.size() + p.raw.size() == data.size());
        back += p.raw;
      }
      EXPECT_TRUE(back == data) << size << " ahead " << ahead;
    }
  }
}

// A pipe is read as a file is, and its end is no error.
TEST(Reader, ReadsPipes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "a\nb", 3), 3);
  close(fds[1]);
  LineReader r(fds[0]);
  Line l;
  ASSERT_TRUE(r.next(l));
  EXPECT_EQ(l.raw(), "a\n");
  ASSERT_TRUE(r.next(l));
  EXPECT_EQ(l.raw(), "b");
  EXPECT_FALSE(r.next(l));
  EXPECT_EQ(r.error(), 0);
}

std::string numbered(std::size_t size) {
  std::string data;
  for (int i = 0; data.size() < size; ++i) data += "line " + std::to_string(i) + "\n";
  return data;
}

// A regular file cut short while it is read ends as a read error, wherever
// the cut falls: below what the reader has buffered already, or ahead of
// it, read ahead or not. Every byte read before the end is handed out, in order, and nothing
// that was not read.
TEST(Reader, FileCutWhileReadIsAReadError) {
  const std::size_t size = std::size_t{64} * 1024;
  std::string data = numbered(std::size_t{1} << 20);
  struct Row {
    std::size_t cut;
    std::size_t atleast;  // how much must come out
  } rows[] = {{1000, size}, {size - 1, size}, {size + 1, size + 1}, {700001, 700001}};
  for (const auto& row : rows) {
    for (bool ahead : {true, false}) {
      SCOPED_TRACE(ahead);
      int fd = memfile(data);
      int keep = dup(fd);
      LineReader r(fd, size, ahead);
      std::string back;
      Line l;
      while (back.size() < 100 && r.next(l)) back += l.raw();
      ASSERT_EQ(ftruncate(keep, static_cast<off_t>(row.cut)), 0);
      while (r.next(l)) back += l.raw();
      EXPECT_EQ(r.error(), EIO) << row.cut;
      EXPECT_GE(back.size(), row.atleast) << row.cut;
      // Read ahead, the buffer after the one read may have been filled too.
      std::size_t read = (ahead ? 2 : 1) * size;
      EXPECT_LE(back.size(), row.cut > read ? row.cut : read) << row.cut;
      EXPECT_TRUE(back == data.substr(0, back.size())) << row.cut;
      close(keep);
    }
  }
}

// A file that grows while it is read is read to its new end, and that end
// is no error; nor is a file read to the end it had. Read ahead, the thread
// is never more than one buffer ahead, far from the end here.
TEST(Reader, FileGrownWhileReadIsReadToItsNewEnd) {
  std::string data = numbered(300000);
  std::string more = numbered(200000);
  for (bool grow : {false, true}) {
    for (bool ahead : {true, false}) {
      SCOPED_TRACE(ahead);
      int fd = memfile(data);
      int keep = dup(fd);
      LineReader r(fd, 4096, ahead);
      std::string back;
      Line l;
      while (back.size() < 100 && r.next(l)) back += l.raw();
      if (grow) {
        ASSERT_EQ(pwrite(keep, more.data(), more.size(), static_cast<off_t>(data.size())),
                  static_cast<ssize_t>(more.size()));
      }
      while (r.next(l)) back += l.raw();
      EXPECT_EQ(r.error(), 0) << grow;
      EXPECT_TRUE(back == (grow ? data + more : data)) << grow << " " << back.size();
      close(keep);
    }
  }
}

// A file that grows after it was opened and is then cut below what was read
// of it, but not below its size when opened, has shrunk all the same: a
// file of 1,000 bytes grows to 6,000, and is cut to 2,000 once more than
// that was read, before its end was reached.
TEST(Reader, FileGrownThenCutBelowWhatWasReadIsAReadError) {
  std::string data = numbered(6000);
  data.resize(6000);
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead);
    int fd = memfile(data.substr(0, 1000));
    int keep = dup(fd);
    LineReader r(fd, LineReader::minbufsize, ahead);
    ASSERT_EQ(pwrite(keep, data.data() + 1000, 5000, 1000), 5000);
    std::string back;
    Line l;
    while (back.size() <= 2000 && r.next(l)) back += l.raw();
    ASSERT_GT(back.size(), 2000U);
    ASSERT_EQ(ftruncate(keep, 2000), 0);
    while (r.next(l)) back += l.raw();
    EXPECT_EQ(r.error(), EIO);
    EXPECT_TRUE(back == data.substr(0, back.size()));
    close(keep);
  }
}

// A file whose size was 0 when it was opened (as the files of /proc and /sys
// give it) tells nothing by its size: it is read to its end with no error,
// even when its size at the end is below what was read. Here it is cut to
// nothing after its first piece; what was read before is handed out.
TEST(Reader, FileOfSizeZeroWhenOpenedHasNoShrinkCheck) {
  std::string data = numbered(5000);
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead);
    int fd = memfile("");
    int keep = dup(fd);
    LineReader r(fd, LineReader::minbufsize, ahead);
    ASSERT_EQ(pwrite(keep, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    std::string back;
    Line l;
    ASSERT_TRUE(r.next(l));
    back += l.raw();
    ASSERT_EQ(ftruncate(keep, 0), 0);
    while (r.next(l)) back += l.raw();
    EXPECT_EQ(r.error(), 0);
    EXPECT_GE(back.size(), LineReader::minbufsize / 2);
    EXPECT_TRUE(back == data.substr(0, back.size())) << back.size();
    close(keep);
  }
}

TEST(Reader, EndLeavesLastLineUntouched) {
  LineReader r(memfile("last line\n"));
  Line l;
  ASSERT_TRUE(r.next(l));
  EXPECT_FALSE(r.next(l));
  EXPECT_FALSE(r.next(l));
  EXPECT_EQ(l.raw(), "last line\n");
}

TEST(Reader, ReadErrorIsReported) {
  int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  LineReader r(fd);
  Line l;
  EXPECT_FALSE(r.next(l));
  EXPECT_EQ(r.error(), EISDIR);
}

TEST(Writer, TextsTakeTheLineEnd) {
  MemOut out;
  Writer w(out.fd());
  w.put("as read\r\n");
  w.puttext("\n  credit\n", Eol::crlf);
  w.puttext("-----\n", Eol::lf);
  ASSERT_EQ(w.close(), 0);
  EXPECT_EQ(out.text(), "as read\r\n\r\n  credit\r\n-----\n");
}

TEST(Writer, LargeWritesKeepOrder) {
  MemOut out;
  Writer w(out.fd());
  std::string expect;
  for (int i = 0; i < 40; ++i) {
    std::string chunk =
        xs(static_cast<std::size_t>(i) * 17000 + 1, static_cast<char>('a' + i % 26));
    w.put(chunk);
    expect += chunk;
  }
  ASSERT_EQ(w.close(), 0);
  EXPECT_EQ(out.text(), expect);
}

// Views of earlier pieces stay good until a read made while willmove() says
// the buffer is about to be reused.
TEST(Reader, PiecesStayValidUntilTheBufferMoves) {
  std::string data;
  for (int i = 0; data.size() < 4 * LineReader::bufsize; ++i)
    data += "line " + std::to_string(i) + "\r\n";
  for (bool ahead : {true, false}) {
    SCOPED_TRACE(ahead);
    LineReader r(memfile(data), LineReader::bufsize, ahead);
    std::vector<std::pair<std::string_view, std::string>> held;
    Line l;
    int moves = 0;
    for (;;) {
      if (r.willmove()) {
        for (const auto& [view, copy] : held) ASSERT_EQ(view, copy);
        held.clear();
        ++moves;
      }
      if (!r.next(l)) break;
      held.emplace_back(l.raw(), std::string(l.raw()));
    }
    for (const auto& [view, copy] : held) ASSERT_EQ(view, copy);
    EXPECT_GT(moves, 2);
  }
}

// A reader is steady while more than a piece stays buffered: up to there a
// caller may take pieces from rest() itself, since next() would neither fill
// the buffer nor settle the writers; one byte further, next() would move.
TEST(Reader, SteadyWhileMoreThanAPieceIsBuffered) {
  std::string data;
  while (data.size() < 4000) data += "a line of the input\n";
  LineReader probe(memfile(data), LineReader::minbufsize, false);
  Line l;
  ASSERT_TRUE(probe.next(l));
  const std::size_t left = probe.rest().size();
  ASSERT_GT(left, maxpiece + 1);
  for (std::size_t skipped : {left - maxpiece - 2, left - maxpiece - 1, left - maxpiece}) {
    LineReader r(memfile(data), LineReader::minbufsize, false);
    ASSERT_TRUE(r.next(l));
    bool steady = r.steady(skipped);
    EXPECT_EQ(steady, skipped + maxpiece < left) << skipped;
    r.skip(skipped);
    EXPECT_EQ(r.willmove(), !steady) << skipped;
  }
}

// A reader told of the writers it lends to settles them before it moves to
// its next buffer: every piece lent, through buffers small enough to move
// thousands of times, reaches both files as read, with the input read ahead
// and the outputs written behind, and with neither.
TEST(Reader, SettlesTheWritersItLendsTo) {
  std::string data;
  for (std::size_t i = 0; data.size() < 2 * LineReader::bufsize; ++i) {
    data += xs(i % 250, static_cast<char>('a' + i % 26)) + ((i % 2 == 0) ? "\n" : "\r\n");
  }
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads);
    MemOut one;
    MemOut two;
    {
      Writer w1(one.fd(), threads);
      Writer w2(two.fd(), threads);
      LineReader r(memfile(data), LineReader::minbufsize, threads);
      r.lendto(w1, w2);
      Line l;
      while (r.next(l)) {
        w1.lend(l.raw());
        w2.lend(l.raw());
      }
      EXPECT_EQ(r.error(), 0);
      ASSERT_EQ(w1.close(), 0);
      ASSERT_EQ(w2.close(), 0);
    }
    EXPECT_TRUE(one.text() == data);
    EXPECT_TRUE(two.text() == data);
  }
}

// Once the writer that must be whole has failed, the reader ends the input,
// without an error of its own; a failure of the other writer alone does not
// end it.
TEST(Reader, EndsOnceTheWholeWriterFailed) {
  std::string data(std::size_t{200} * 1024, 'x');
  for (std::size_t i = 99; i < data.size(); i += 100) data[i] = '\n';
  for (bool wholefails : {true, false}) {
    SCOPED_TRACE(wholefails);
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    MemOut fine;
    Writer bad(full, false);
    Writer good(fine.fd(), false);
    LineReader r(memfile(data), LineReader::minbufsize);
    if (wholefails) {
      r.lendto(bad, good);
    } else {
      r.lendto(good, bad);
    }
    std::size_t back = 0;
    Line l;
    while (r.next(l)) {
      bad.lend(l.raw());
      good.lend(l.raw());
      back += l.raw().size();
    }
    EXPECT_EQ(r.error(), 0);
    if (wholefails) {
      EXPECT_LT(back, 2 * LineReader::minbufsize);
    } else {
      EXPECT_EQ(back, data.size());
    }
    EXPECT_EQ(bad.close(), ENOSPC);
    EXPECT_EQ(good.close(), 0);
  }
}

// Lent bytes are written as they were when lent, merged where they follow
// each other, and in order with copied texts, however many parts there are.
// Written in the caller's thread, lent bytes may change after the next
// settle(); written behind, after the one after that. Parts apart, of every
// length around the one under which they are gathered as they are written, so many
// that the room they are gathered in fills again and again within a batch
// and a batch takes more parts than one writev(2).
TEST(Writer, LentAndCopiedKeepOrder) {
  struct Shape {
    int parts;
    std::size_t longest;
    int settleevery;
    int gapevery;  // every so many parts one leaves a gap after it
  };
  for (Shape shape : {Shape{3000, 30, 500, 3}, Shape{20000, 600, 3000, 1}}) {
    for (bool behind : {false, true}) {
      SCOPED_TRACE(behind);
      SCOPED_TRACE(shape.longest);
      MemOut out;
      std::string source(std::size_t{1} << 24, '.');
      for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 26);
      std::string expect;
      {
        Writer w(out.fd(), behind);
        std::size_t at = 0;
        std::size_t settled = 0;  // how far the lent bytes were at the last settle
        for (int i = 0; i < shape.parts; ++i) {
          std::size_t n = 1 + static_cast<std::size_t>(i) % shape.longest;
          w.lend(std::string_view(source).substr(at, n));
          expect += source.substr(at, n);
          at += n + (i % shape.gapevery == 0 ? 1 : 0);
          if (i % 7 == 0) {
            w.puttext("\n  credit\n", Eol::crlf);
            expect += "\r\n  credit\r\n";
          }
          if (i % shape.settleevery == 0) {
            w.settle();
            std::size_t done = behind ? settled : at;
            std::fill(source.begin(), source.begin() + static_cast<long>(done), '#');
            settled = at;
          }
        }
        ASSERT_EQ(w.close(), 0);
      }
      EXPECT_TRUE(out.text() == expect);
    }
  }
}

// Written behind, a settle() with nothing new queued still waits for the
// batch handed on before it, whose bytes the caller may then change.
TEST(Writer, SettleWithNothingNewWaitsForTheLast) {
  MemOut out;
  std::string source(std::size_t{16} << 20, 'a');
  {
    Writer w(out.fd(), true);
    w.lend(source);
    w.settle();
    w.settle();
    std::fill(source.begin(), source.end(), '#');
    ASSERT_EQ(w.close(), 0);
  }
  std::string got = out.text();
  EXPECT_EQ(got.size(), source.size());
  EXPECT_EQ(got.find('#'), std::string::npos);
}

// The first failure is kept and told: by close(), and by failed() from the
// settle() after the one that wrote or handed on the failing bytes, the same
// with and without the writer's thread.
TEST(Writer, FailureIsKept) {
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind);
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    Writer w(fd, behind);
    EXPECT_FALSE(w.failed());
    w.put("a line\n");
    w.settle();  // writes, or hands on, the line
    EXPECT_FALSE(w.failed());
    w.put("more\n");
    w.settle();
    EXPECT_TRUE(w.failed());
    w.put(xs(1 << 20));
    EXPECT_EQ(w.close(), ENOSPC);
    EXPECT_TRUE(w.failed());
  }
}

}  // namespace
}  // namespace rc

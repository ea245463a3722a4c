// The writer of the I/O layer: an output file written through writev(2),
// behind on a thread of its own unless told not to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "io/lines.h"

namespace rc {

// Writes a file through writev(2). Lines copied from the input are not copied
// again: they are lent, and the writer keeps only where they are until it
// settles, merging runs that follow each other in memory. The program's own
// texts are copied into a small store of the writer's own. Where the bytes
// are written, parts under a few hundred bytes that come one after another
// are copied together first (the kernel takes some 26 ns for each part of a
// writev(2), as long as copying a few hundred bytes), so that a file of short
// lines, each lent on its own, still goes out in large parts; on the thread
// that writes behind, that copy is off the caller's way. The first failure
// is kept; once a settle() has told of it (see failed()), later bytes are
// dropped, since the file is lost already and the run must end in failure.
// Until then bytes are queued as if nothing had failed, so that the settles
// a full batch makes fall at the same places with and without the thread.
//
// Behind: a thread of the writer's own writes each settled batch while the
// caller goes on; the next settle() waits for it first. Lent bytes must then
// stay put until the settle() after the one that took them (which the
// reader's buffers do). The bytes written, their order, the errno reported
// and what failed() tells are the same either way. When the thread or its
// batch cannot be had, the writer writes in the caller's thread instead.
class Writer {
 public:
  Writer();
  // Writes behind unless the environment's RECIPECREDIT_THREADS=0 says not.
  explicit Writer(int fd);
  Writer(int fd, bool behind);
  // Makes a writer made empty write `fd`, behind when `behind` (as the
  // constructors do).
  void open(int fd, bool behind);
  // A writer stays where it was made: nothing it lends or queues moves.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  // Queues bytes that stay where they are until the next settle() (behind:
  // the one after). Most lines follow the part queued last in memory, and
  // only lengthen it.
  void lend(std::string_view bytes) {
    if (known_ == 0 && extendlast(bytes.data(), bytes.size())) return;
    lendnew(bytes);
  }
  // Copies bytes into the writer's own store.
  void put(std::string_view bytes) {
    // Most texts fit where the store and the list of parts have room.
    if (fd_ >= 0 && known_ == 0 && !bytes.empty() && bytes.size() <= storesize - cur_.stored &&
        cur_.nparts < maxparts) {
      char* to = cur_.store.get() + cur_.stored;
      std::memcpy(to, bytes.data(), bytes.size());
      cur_.stored += bytes.size();
      if (!extendlast(to, bytes.size())) cur_.parts[cur_.nparts++] = Part{to, bytes.size()};
      return;
    }
    putelse(bytes);
  }
  // Writes a text of the system's own, turning each '\n' in it into `eol`.
  void puttext(std::string_view text, Eol eol) {
    // The text's own line ends are LF: with those it goes out in one copy.
    if (eol != Eol::crlf) {
      put(text);
    } else {
      puttextcrlf(text);
    }
  }
  // Writes out everything queued (behind: hands it on), so that bytes lent
  // before the previous settle() may change.
  void settle();

  // Whether a write to this file has failed, as known at the last settle():
  // a failure of what that settle() wrote (or, behind, handed on) shows at
  // the settle() after it, in either way of writing, so that a caller that
  // stops on it stops at the same place with or without the thread.
  bool failed() const { return known_ != 0; }
  // Writes out everything queued and waits until it is written. Returns
  // whether every byte so far has reached the file.
  bool drain();
  // Settles, waits for every write and closes; returns the first errno met on
  // this file, or 0.
  int close();

 private:
  static constexpr std::size_t maxparts = 4096;
  static constexpr std::size_t storesize = std::size_t{64} * 1024;
  // Where the parts of a batch are gathered as it is written.
  static constexpr std::size_t stagesize = std::size_t{32} * 1024;

  struct Part {
    const char* p;
    std::size_t n;
  };
  // What one settle() writes: the parts, the store some of them are in, and
  // the room its small parts are gathered in as it is written.
  struct Batch {
    std::unique_ptr<Part[]> parts;
    std::unique_ptr<char[]> store;
    std::unique_ptr<char[]> stage;
    std::size_t nparts = 0;
    std::size_t stored = 0;
    void alloc();
  };
  struct Behind;

  void putelse(std::string_view bytes);
  void puttextcrlf(std::string_view text);
  void startbehind();
  void queue(const char* p, std::size_t n);
  void lendnew(std::string_view bytes);
  // Lengthens the part queued last when the `n` bytes at `p` follow it in
  // memory.
  bool extendlast(const char* p, std::size_t n) {
    if (cur_.nparts == 0) return false;
    Part& last = cur_.parts[cur_.nparts - 1];
    if (last.p + last.n != p) return false;
    last.n += n;
    return true;
  }
  void wait();
  void stop();

  int fd_ = -1;
  Batch cur_;
  std::unique_ptr<Behind> behind_;
  int err_ = 0;    // the first failure met so far
  int known_ = 0;  // the first failure of what was written before the last settle()
};

}  // namespace rc

// Faults while a run adds to a catalogue: a signal, a full disk, a lack of
// memory. A new catalogue is gone with its side files; an existing one is as
// it was, every row there and SQLite's integrity check clean. Two runs adding
// at once both add, one after the other.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "runchild.h"

namespace {

namespace fs = std::filesystem;
using rc::test::Ran;
using rc::test::runbinary;
using rc::test::spill;

const std::string preload = "LD_PRELOAD=" RC_FAULT_SHIM;
const std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
const char* const threadsways[] = {"RECIPECREDIT_THREADS=1", "RECIPECREDIT_THREADS=0"};
const char* const sides[] = {"-wal", "-shm", "-journal"};

class CatalogFault : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rccatfault.XXXXXX";
    dir_ = mkdtemp(tmpl);
    cat_ = (dir_ / "cat.db").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The catalogue holds one capture of `recipes` recipes.
  void existing() {
    spill(dir_ / "first.txt", capture(30));
    ASSERT_EQ(runbinary(dir_, {"first.txt", "first.out", "--catalog=" + cat_}).status, 0);
  }
  // What the catalogue holds, or "gone" when it and its side files are.
  std::string state() {
    if (!fs::exists(cat_)) {
      for (const char* s : sides) {
        if (fs::exists(cat_ + s)) return std::string("only ") + s;
      }
      return "gone";
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(cat_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    for (const char* q : {"PRAGMA integrity_check", "SELECT count(*) FROM capture",
                          "SELECT count(*) FROM recipe", "SELECT count(*) FROM category",
                          "SELECT count(*) FROM recipe_fts WHERE recipe_fts MATCH 'soup'"}) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, q, -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW) {
        out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      } else {
        out += sqlite3_errmsg(db);
      }
      out += ";";
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
  }
  static std::string capture(int recipes) {
    std::string s;
    for (int i = 0; i < recipes; ++i) {
      s += "MMMMM----- Recipe via Meal-Master (tm) v8.05\n      Title: Soup " + std::to_string(i) +
           "\n Categories: Soups, Stews\n\n      1 c  Water\n  Boil it " +
           std::string(static_cast<std::size_t>(i % 50), 'x') + ".\nMMMMM\n\n";
    }
    return s;
  }
  fs::path dir_;
  std::string cat_;
};

// A full disk while the catalogue is written, at its first write and later:
// the run fails with SQLite's reason and adds nothing; the other outputs are
// whole.
TEST_F(CatalogFault, FullDisk) {
  spill(dir_ / "in.txt", capture(3000));
  for (bool isnew : {true, false}) {
    for (const char* at : {"0", "5000", "300000"}) {
      for (const char* threads : threadsways) {
        SCOPED_TRACE(std::string(isnew ? "new " : "existing ") + at + " " + threads);
        fs::remove(cat_);
        if (!isnew) existing();
        std::string before = state();
        Ran r = runbinary(dir_, {"in.txt", "out.txt", "--catalog=" + cat_},
                          {preload, "RCFAULT_WRITE=" + cat_ + "-wal:" + at, threads, asan});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, " Error writing catalog: database or disk is full\n");
        EXPECT_EQ(r.out.find("Catalog in"), std::string::npos);
        EXPECT_NE(r.out.find(" Credited file in out.txt \n"), std::string::npos);
        EXPECT_EQ(state(), isnew ? "gone" : before);
        fs::remove(dir_ / "out.txt");
      }
    }
  }
}

// A full disk on another output, the credited file, the recipe-only file or
// the index: the run fails with that output's message and the catalogue is
// given up, a new one gone with its side files, an existing one as it was.
TEST_F(CatalogFault, AnotherOutputFails) {
  spill(dir_ / "in.txt", capture(3000));
  struct {
    const char* file;
    const char* message;
  } rows[] = {
      {"out.txt", " Error closing output file: No space left on device\n"},
      {"rec.txt", " Error closing recipe output file: No space left on device\n"},
      {"ix.jsonl", " Error closing index file: No space left on device\n"},
  };
  for (const auto& row : rows) {
    for (bool isnew : {true, false}) {
      for (const char* threads : threadsways) {
        SCOPED_TRACE(std::string(row.file) + (isnew ? " new " : " existing ") + threads);
        fs::remove(cat_);
        if (!isnew) existing();
        std::string before = state();
        Ran r = runbinary(
            dir_, {"in.txt", "out.txt", "-frec.txt", "--index=ix.jsonl", "--catalog=" + cat_},
            {preload, "RCFAULT_WRITE=" + std::string(row.file) + ":5000", threads, asan});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.message);
        EXPECT_EQ(r.out.find("Catalog in"), std::string::npos) << r.out;
        EXPECT_EQ(state(), isnew ? "gone" : before);
        for (const char* name : {"out.txt", "rec.txt", "ix.jsonl"}) fs::remove(dir_ / name);
      }
    }
  }
}

// The summary cannot be written after the commit: the run fails, and the
// rows it added stay, in a new catalogue and in one added to.
TEST_F(CatalogFault, SummaryUnwritableAfterTheCommit) {
  spill(dir_ / "in.txt", capture(40));
  rc::test::Stdio io;
  io.out = "/dev/full";
  for (bool isnew : {true, false}) {
    SCOPED_TRACE(isnew ? "new" : "existing");
    fs::remove(cat_);
    if (!isnew) existing();
    Ran r = runbinary(dir_, {"in.txt", "out.txt", "--catalog=" + cat_}, {}, io);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, " Error writing standard output: No space left on device\n");
    EXPECT_EQ(state(), isnew ? "ok;1;40;80;40;" : "ok;2;70;140;70;");
    fs::remove(dir_ / "out.txt");
  }
}

// A reader that has a new catalogue open when the run fails keeps SQLite
// from removing the log and its map at the close: the run removes them
// itself, with the catalogue.
TEST_F(CatalogFault, NewCatalogueGoneWhileReadersHoldIt) {
  ASSERT_EQ(::mkfifo((dir_ / "in.fifo").c_str(), 0600), 0);
  pid_t pid = rc::test::startprogram(RC_BINARY, dir_, {"in.fifo", "out.txt", "--catalog=" + cat_},
                                     {preload, "RCFAULT_WRITE=out.txt:0", asan});
  int fd = ::open((dir_ / "in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The run makes the catalogue's log before it reads the input.
  for (int i = 0; i < 5000 && !fs::exists(cat_ + "-wal"); ++i) ::usleep(1000);
  ASSERT_TRUE(fs::exists(cat_ + "-wal"));
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(cat_.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(reader);
  std::string input = capture(30);
  ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fd);
  Ran r = rc::test::finish(pid, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Catalog in"), std::string::npos);
  EXPECT_FALSE(fs::exists(cat_));
  for (const char* s : sides) EXPECT_FALSE(fs::exists(cat_ + s)) << s;
  sqlite3_close(reader);
}

// Every allocation in turn fails: each such run ends with the message and
// status 1 and adds nothing, until the run needs no more.
TEST_F(CatalogFault, OutOfMemory) {
  spill(dir_ / "in.txt", capture(20));
  for (bool isnew : {true, false}) {
    fs::remove(cat_);
    if (!isnew) existing();
    std::string before = state();
    int k = 1;
    for (;; ++k) {
      Ran r = runbinary(dir_, {"in.txt", "out.txt", "--index=ix", "--catalog=" + cat_},
                        {preload, "RCFAULT_NEW=" + std::to_string(k), asan});
      fs::remove(dir_ / "out.txt");
      fs::remove(dir_ / "ix");
      if (r.status == 0) break;
      EXPECT_EQ(r.status, 1) << k;
      EXPECT_EQ(r.err, " Out of memory\n") << k;
      EXPECT_EQ(state(), isnew ? "gone" : before) << k;
      ASSERT_LT(k, 1000) << "allocations never end";
    }
    EXPECT_GT(k, 10);
  }
}

// A signal while the input comes, at several points of it, and one as the
// credited file is closed, just before the commit.
TEST_F(CatalogFault, Signal) {
  std::string input = capture(4000);
  for (bool isnew : {true, false}) {
    for (std::size_t upto : {std::size_t{0}, std::size_t{1000}, input.size() / 2, input.size()}) {
      SCOPED_TRACE(std::string(isnew ? "new " : "existing ") + std::to_string(upto));
      fs::remove(cat_);
      fs::remove(dir_ / "in.fifo");
      if (!isnew) existing();
      std::string before = state();
      ASSERT_EQ(::mkfifo((dir_ / "in.fifo").c_str(), 0600), 0);
      pid_t pid =
          rc::test::startprogram(RC_BINARY, dir_, {"in.fifo", "out.txt", "--catalog=" + cat_});
      int fd = ::open((dir_ / "in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      for (std::size_t done = 0; done < upto;) {
        ssize_t n = ::write(fd, input.data() + done, upto - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
      }
      ::usleep(20000);
      ::kill(pid, SIGTERM);
      ::close(fd);
      Ran r = rc::test::finish(pid, dir_);
      EXPECT_EQ(r.status, 128 + SIGTERM);
      EXPECT_EQ(state(), isnew ? "gone" : before);
      fs::remove(dir_ / "out.txt");
    }
    fs::remove(cat_);
    if (!isnew) existing();
    std::string before = state();
    spill(dir_ / "in.txt", input);
    Ran r = runbinary(dir_, {"in.txt", "out.txt", "--catalog=" + cat_},
                      {preload, "RCFAULT_SIGNAL=out.txt:15", asan});
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(state(), isnew ? "gone" : before);
    fs::remove(dir_ / "out.txt");
  }
}

// Two runs adding to one catalogue at once: the second waits for the first,
// and both captures are there, each whole.
TEST_F(CatalogFault, TwoRunsAtOnce) {
  existing();
  // Each run in a folder of its own, where its messages go.
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  spill(dir_ / "a" / "in.txt", capture(3000));
  spill(dir_ / "b" / "in.txt", capture(2000));
  pid_t a = rc::test::startprogram(RC_BINARY, dir_ / "a", {"in.txt", "out", "--catalog=" + cat_});
  pid_t b = rc::test::startprogram(RC_BINARY, dir_ / "b", {"in.txt", "out", "--catalog=" + cat_});
  Ran ra = rc::test::finish(a, dir_ / "a");
  Ran rb = rc::test::finish(b, dir_ / "b");
  EXPECT_EQ(ra.status, 0) << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(state(), "ok;3;5030;10060;5030;");
}

// A run that finds a new catalogue still being made by another run waits
// for it, as for one that another run adds to, and then adds to it.
TEST_F(CatalogFault, WaitsForACatalogueBeingMade) {
  // Each run in a folder of its own, where its messages go.
  fs::create_directory(dir_ / "a");
  fs::create_directory(dir_ / "b");
  ASSERT_EQ(::mkfifo((dir_ / "a" / "in.fifo").c_str(), 0600), 0);
  pid_t a = rc::test::startprogram(RC_BINARY, dir_ / "a", {"in.fifo", "out", "--catalog=" + cat_});
  int fd = ::open((dir_ / "a" / "in.fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The first run holds the write lock before it reads its input.
  bool locked = false;
  for (int i = 0; i < 5000 && !locked; ++i) {
    sqlite3* probe = nullptr;
    if (fs::exists(cat_ + "-wal") &&
        sqlite3_open_v2(cat_.c_str(), &probe, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      locked = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
      sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(probe);
    if (!locked) ::usleep(1000);
  }
  ASSERT_TRUE(locked);
  spill(dir_ / "b" / "in.txt", capture(20));
  pid_t b = rc::test::startprogram(RC_BINARY, dir_ / "b", {"in.txt", "out", "--catalog=" + cat_});
  ::usleep(200000);  // the second run comes to the lock meanwhile
  std::string input = capture(30);
  ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fd);
  Ran ra = rc::test::finish(a, dir_ / "a");
  Ran rb = rc::test::finish(b, dir_ / "b");
  EXPECT_EQ(ra.status, 0) << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.err << rb.out;
  EXPECT_EQ(state(), "ok;2;50;100;50;");
}

// Where the package is installed, the search of the tools that people use on
// SQLite finds the full-text table by its content table.
TEST_F(CatalogFault, SearchedByTheCommonTool) {
  if (::system("command -v sqlite-utils >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sqlite-utils is not installed";
  }
  existing();
  Ran r = rc::test::runprogram("/bin/sh", dir_,
                               {"-c", "sqlite-utils search --csv '" + cat_ + "' recipe 'soup 7'"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Soup 7"), std::string::npos) << r.out;
}

}  // namespace

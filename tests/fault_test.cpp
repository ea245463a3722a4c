// Faults end in a clear message and status 1, never in silent loss, and no
// existing file is ever changed: full disks and failing reads through a
// preloaded shim, files of every kind at the wanted output name, no
// permission to create, and hostile command lines.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    return runbinary(dir_, args,
                     {"LD_PRELOAD=" RC_FAULT_SHIM, fault, "ASAN_OPTIONS=verify_asan_link_order=0"});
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

bool hassummary(const std::string& out) {
  return out.find(" Recipes saved: ") != std::string::npos &&
         out.find(" Lines read: ") != std::string::npos &&
         out.find(" Lines written: ") != std::string::npos;
}

TEST_F(Scratch, CreditedFileOnFullDisk) {
  for (std::size_t after : {0, 1000, 700000}) {
    fs::remove(dir_ / "out.txt");
    spill(dir_ / "in.txt", bigcapture());
    Ran r = faulty({"in.txt", "out.txt"}, "RCFAULT_WRITE=out.txt:" + std::to_string(after));
    EXPECT_EQ(r.status, 1) << after;
    EXPECT_EQ(r.err, " Error closing output file: No space left on device\n");
    EXPECT_EQ(r.out.find("Credited file in"), std::string::npos);
    EXPECT_TRUE(hassummary(r.out)) << r.out;
    EXPECT_EQ(fs::file_size(dir_ / "out.txt"), after);
    EXPECT_EQ(slurp(dir_ / "in.txt"), bigcapture());
  }
}

TEST_F(Scratch, SmallOutputFailsAtTheLastFlush) {
  spill(dir_ / "in.txt", "just a line\n");
  Ran r = faulty({"in.txt", "out.txt"}, "RCFAULT_WRITE=out.txt:4");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " Error closing output file: No space left on device\n");
}

TEST_F(Scratch, RecipeFileOnFullDisk) {
  spill(dir_ / "in.txt", bigcapture());
  Ran r = faulty({"in.txt", "out.txt", "-frec.txt"}, "RCFAULT_WRITE=rec.txt:5000");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " Error closing recipe output file: No space left on device\n");
  EXPECT_NE(r.out.find(" Credited file in out.txt \n"), std::string::npos);
  EXPECT_EQ(r.out.find("Just recipes"), std::string::npos);
  EXPECT_TRUE(hassummary(r.out));
  EXPECT_EQ(fs::file_size(dir_ / "rec.txt"), 5000u);
}

TEST_F(Scratch, ReadErrorOnInput) {
  std::string text;
  for (int i = 0; text.size() < 400000; ++i) text += "line " + std::to_string(i) + "\n";
  spill(dir_ / "in.txt", text);
  Ran r = faulty({"in.txt", "out.txt"}, "RCFAULT_READ=in.txt:300000");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, " Error reading input file: Input/output error\n");
  EXPECT_NE(r.out.find(" Credited file in out.txt \n"), std::string::npos);
  EXPECT_TRUE(hassummary(r.out));
  // What was read before the fault is all there, in order.
  EXPECT_EQ(slurp(dir_ / "out.txt"), text.substr(0, 300000));
  EXPECT_EQ(slurp(dir_ / "in.txt"), text);
}

// Anything at the wanted name is left as it was; the output goes to the
// first free alternate.
TEST_F(Scratch, NeverOverwriteNeverFollow) {
  struct Kind {
    const char* name;
    void (*make)(const fs::path&);
  } kinds[] = {
      {"regular", [](const fs::path& p) { spill(p, "kept\n"); }},
      {"readonly",
       [](const fs::path& p) {
         spill(p, "kept\n");
         fs::permissions(p, fs::perms::owner_read);
       }},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"link",
       [](const fs::path& p) {
         spill(p.parent_path() / "target", "kept\n");
         fs::create_symlink("target", p);
       }},
      {"dangling", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
  };
  spill(dir_ / "in.txt", "MMMMM----- Meal-Master\nx\nMMMMM\n");
  for (const auto& k : kinds) {
    fs::path wanted = dir_ / (std::string(k.name) + ".txt");
    k.make(wanted);
    Ran r =
        runbinary(dir_, {"in.txt", wanted.filename().string(), "-f" + wanted.filename().string()});
    EXPECT_EQ(r.status, 0) << k.name;
    std::string stem = std::string(k.name) + ".";
    EXPECT_NE(r.out.find(" Credited file in " + stem + "1 \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Just recipes in " + stem + "2\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(slurp(dir_ / "regular.txt"), "kept\n");
  EXPECT_EQ(slurp(dir_ / "readonly.txt"), "kept\n");
  EXPECT_EQ(fs::status(dir_ / "readonly.txt").permissions() & fs::perms::all,
            fs::perms::owner_read);
  EXPECT_TRUE(fs::is_empty(dir_ / "directory.txt"));
  EXPECT_EQ(fs::read_symlink(dir_ / "link.txt"), "target");
  EXPECT_EQ(slurp(dir_ / "target"), "kept\n");
  EXPECT_EQ(fs::read_symlink(dir_ / "dangling.txt"), "nowhere");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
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

}  // namespace

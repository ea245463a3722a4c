// Output files: default names, and createoutput in a scratch directory with names
// taken by files of every kind. Nothing that exists is ever written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files.h"
#include "run/run.h"
#include "testutil.h"

namespace rc {
namespace {

namespace fs = std::filesystem;

using test::slurp;

// The default text differs from the "new\n" that open writes, so reading a file back tells whether
// it was left alone or written over.
void makefile(const std::string& name, const std::string& text = "kept\n") {
  test::spill(name, text);
}

struct Opened {
  bool ok;
  std::string name;
  std::string out;
  std::string err;
};

// Runs createoutput on a copy of the wanted name, because the call may put an alternate in its
// place; the name returned is the one it settled on. Only a successful call gets text written, and
// the writer is closed before the caller reads the file back.
Opened open(const std::string& wanted) {
  Invocation run;
  test::Capture out;
  test::Capture err;
  run.out = out.file();
  run.err = err.file();
  std::string name = wanted;
  Writer w;
  bool ok = createoutput(run, Platform::system(), name, w);
  if (ok) {
    w.put("new\n");
    EXPECT_EQ(w.close(), 0);
  }
  return {ok, name, out.text(), err.text()};
}

TEST(DefaultName, TwoDigitsEach) {
  struct {
    const char* prefix;
    // A single digit is padded with a zero: 4 and 5 give 0405, 1 and 31 give 0131.
    int month, day;
    const char* want;
  } cases[] = {{"MM", 4, 5, "MM0405.1"},
               {"MR", 4, 5, "MR0405.1"},
               {"MM", 12, 25, "MM1225.1"},
               {"MR", 1, 31, "MR0131.1"}};
  for (const auto& c : cases) {
    Invocation run;
    run.month = c.month;
    run.day = c.day;
    EXPECT_EQ(defaultname(run, c.prefix), c.want);
  }
}

TEST(OpenIt, FreeNameIsKept) {
  test::ScratchDir dir;
  Opened o = open("OUT.TXT");
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.name, "OUT.TXT");
  EXPECT_EQ(slurp("OUT.TXT"), "new\n");
  EXPECT_EQ(o.out + o.err, "");
}

TEST(OpenIt, TakenNamesGiveAlternates) {
  struct {
    const char* wanted;
    std::vector<const char*> taken;
    const char* got;
  } cases[] = {
      {"OUT.TXT", {"OUT.TXT"}, "OUT.1"},
      {"OUT.TXT", {"OUT.TXT", "OUT.1"}, "OUT.2"},
      {"RESULT", {"RESULT"}, "RESULT.1"},
      {"MM0405.1", {"MM0405.1"}, "MM0405.2"},  // the default is tried twice
      {"a.b.c", {"a.b.c"}, "a.1"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, since a file left by one case would take a name that the
    // next expects to be free.
    test::ScratchDir dir;
    for (const char* t : c.taken) makefile(t);
    Opened o = open(c.wanted);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.name, c.got) << c.wanted;
    for (const char* t : c.taken) EXPECT_EQ(slurp(t), "kept\n") << t;
  }
}

// The alternates of a name in a folder stay in that folder: only the file's
// own name is cut after its first '.'.
TEST(OpenIt, AlternatesStayInTheirFolder) {
  struct {
    const char* wanted;
    // The cut is at the first '.' after the last slash, so e.f.g becomes e.1, and .profile, with
    // nothing before its '.', becomes .1.
    const char* got;
  } cases[] = {
      {"../taken.txt", "../taken.1"},   {"sub.d/OUT", "sub.d/OUT.1"}, {"./x.txt", "./x.1"},
      {"a.b/c.d/e.f.g", "a.b/c.d/e.1"}, {"sub/.profile", "sub/.1"},   {"OUT.TXT", "OUT.1"},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    fs::create_directories("run/sub.d");
    fs::create_directories("run/a.b/c.d");
    fs::create_directories("run/sub");
    // Working one level down keeps "../taken.txt" inside the scratch directory.
    fs::current_path("run");
    makefile(c.wanted);
    Opened o = open(c.wanted);
    EXPECT_TRUE(o.ok) << c.wanted;
    EXPECT_EQ(o.name, c.got) << c.wanted;
    EXPECT_EQ(slurp(c.got), "new\n") << c.wanted;
    EXPECT_EQ(slurp(c.wanted), "kept\n") << c.wanted;
    fs::current_path("..");
  }
}

TEST(OpenIt, NameEndingInSlashNamesNoFile) {
  test::ScratchDir dir;
  fs::create_directory("sub");
  // One folder exists and the other doesn't, yet both must fail alike and leave nothing behind.
  for (const char* name : {"sub/", "none/"}) {
    Opened o = open(name);
    EXPECT_FALSE(o.ok) << name;
    EXPECT_EQ(o.out, std::string(" ") + name);
    EXPECT_EQ(o.err, " - couldn't open: : Is a directory\n");
  }
  EXPECT_TRUE(fs::is_empty("sub"));
  EXPECT_FALSE(fs::exists("none"));
}

// Anything at all at the wanted name takes it, and is left as it was.
TEST(OpenIt, EveryKindOfFileTakesTheName) {
  test::ScratchDir dir;
  for (const test::FileKind& k : test::filekinds) {
    k.make(k.name);
    Opened o = open(k.name);
    EXPECT_TRUE(o.ok) << k.name;
    // This holds only for kind names without a '.', as an alternate replaces everything from the
    // first one on.
    EXPECT_EQ(o.name, std::string(k.name) + ".1");
    EXPECT_TRUE(k.kept(k.name)) << k.name;
  }
}

TEST(OpenIt, AllAlternatesTaken) {
  test::ScratchDir dir;
  makefile("OUT");
  // With OUT itself this takes every name that may be tried: 998 is the last number, so OUT.999
  // stays free and must not be created.
  for (int i = 1; i <= 998; ++i) makefile("OUT." + std::to_string(i));
  Opened o = open("OUT");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.out,
            " Reached max output file number for OUT.998\n"
            " Please rerun and provide an output file name\n");
  EXPECT_FALSE(fs::exists("OUT.999"));
  EXPECT_EQ(slurp("OUT.998"), "kept\n");
}

TEST(OpenIt, CreationFailureEndsAtOnce) {
  test::ScratchDir dir;
  Opened o = open("missing/OUT");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.out, " missing/OUT");
  EXPECT_EQ(o.err, " - couldn't open: : No such file or directory\n");
  // Longer than the 255 bytes that Linux file systems commonly allow for one name.
  std::string longname(300, 'n');
  o = open(longname);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.err, " - couldn't open: : File name too long\n");
}

TEST(OpenIt, NewFileModeFollowsUmask) {
  test::ScratchDir dir;
  mode_t old = umask(027);
  Opened o = open("OUT");
  // The mask belongs to the whole process, so it is put back before the ASSERT below, which would
  // leave the test on failure.
  umask(old);
  ASSERT_TRUE(o.ok);
  struct stat sb {};
  ASSERT_EQ(stat("OUT", &sb), 0);
  // 0666 without the bits of 027 is 0640.
  EXPECT_EQ(sb.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace rc

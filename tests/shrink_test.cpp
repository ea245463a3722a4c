// An input that shrinks while the program has it mapped: the run ends as on a
// failing read, with every byte before the new end copied, a message and
// status 1, with the writing threads on and off alike.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "runchild.h"

namespace {

namespace fs = std::filesystem;
using rc::test::Ran;
using rc::test::runbinary;
using rc::test::slurp;
using rc::test::spill;

TEST(Shrink, CutWhileMappedIsAReadError) {
  char tmpl[] = "/tmp/rcshrink.XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  std::string text;
  for (int i = 0; text.size() < (std::size_t{3} << 20); ++i) {
    text += "line " + std::to_string(i) + " of a capture that shrinks\n";
  }
  // Inside the second window, in the middle of a line.
  const std::size_t cut = (std::size_t{3} << 19) + 37;
  for (const char* threads : {"RECIPECREDIT_THREADS=1", "RECIPECREDIT_THREADS=0"}) {
    SCOPED_TRACE(threads);
    fs::remove(dir / "out.txt");
    spill(dir / "in.txt", text);
    Ran r = runbinary(dir, {"in.txt", "out.txt"},
                      {"LD_PRELOAD=" RC_FAULT_SHIM, "RCFAULT_SHRINK=in.txt:" + std::to_string(cut),
                       threads, "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, " Error reading input file: Input/output error\n");
    EXPECT_NE(r.out.find(" Credited file in out.txt \n"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(dir / "in.txt"), cut);
    std::string got = slurp(dir / "out.txt");
    EXPECT_EQ(got.size(), cut);
    EXPECT_TRUE(got == text.substr(0, cut));
  }
  fs::remove_all(dir);
}

}  // namespace

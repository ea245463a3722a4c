// The golden runner: every folder under tests/golden/ is one run of the
// built program in a fresh directory, compared byte for byte.
//
//   cmd     the command-line words after the program's name, one a line
//   in/     files laid in the directory before the run, in folders of their
//           own where they have them; they must be unchanged after it
//   out/    the files the run must create, and no others
//   stdout, stderr, status   what the run must print and return; a missing
//           stdout or stderr means that nothing may be printed there
//   cwd     when present, the folder under the directory to run in
//
// "@MMDD@" in a file name or in stdout stands for today's month and day,
// "@VERSION@" in stdout for the project's version. A case whose files hold no
// CR also runs as its CR LF twin: every LF in in/ and out/ becomes CR LF,
// while stdout and stderr stay as they are. A file "notwin" in a case says
// why the twin would not be exact.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "runchild.h"

namespace {

namespace fs = std::filesystem;
using rc::test::crlf;
using rc::test::slurp;
using rc::test::spill;

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d", tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Puts today's month and day for "@MMDD@", and the project's version for
// "@VERSION@".
std::string dated(std::string s) {
  const std::pair<std::string, std::string> marks[] = {{"@MMDD@", today()},
                                                       {"@VERSION@", RC_VERSION}};
  for (const auto& [mark, value] : marks) {
    for (std::size_t at; (at = s.find(mark)) != std::string::npos;) {
      s.replace(at, mark.size(), value);
    }
  }
  return s;
}

// Shows a text with its CRs, NULs and other control bytes made visible.
std::string visible(const std::string& s) {
  std::ostringstream o;
  for (unsigned char c : s) {
    if (c == '\n') {
      o << "\\n\n";
    } else if (c == '\r') {
      o << "\\r";
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      o << buf;
    } else {
      o << c;
    }
  }
  return o.str();
}

void same(const std::string& what, const std::string& expected, const std::string& got) {
  EXPECT_TRUE(expected == got) << what << " differs\n--- expected:\n"
                               << visible(expected) << "\n--- got:\n"
                               << visible(got);
}

// The regular files under a folder, by their paths below it.
std::map<std::string, std::string> files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file())
      out[e.path().lexically_relative(dir).generic_string()] = slurp(e.path());
  }
  return out;
}

std::vector<std::string> words(const fs::path& cmd) {
  std::vector<std::string> out;
  std::istringstream in(slurp(cmd));
  for (std::string w; std::getline(in, w);) out.push_back(w);
  return out;
}

void runcase(const fs::path& src, bool twin) {
  auto conv = [twin](const std::string& s) { return twin ? crlf(s) : s; };
  char tmpl[] = "/tmp/rcgolden.XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  auto given = files(src / "in");
  for (const auto& [name, text] : given) {
    fs::path to = dir / dated(name);
    fs::create_directories(to.parent_path());
    spill(to, conv(text));
  }
  fs::path cwd = dir;
  if (fs::exists(src / "cwd")) {
    cwd /= words(src / "cwd").at(0);
    fs::create_directories(cwd);
  }
  rc::test::Ran ran = rc::test::runbinary(cwd, words(src / "cmd"));
  EXPECT_EQ(ran.status, std::stoi(slurp(src / "status")));
  // A file that is missing reads as empty.
  same("stdout", dated(slurp(src / "stdout")), ran.out);
  same("stderr", slurp(src / "stderr"), ran.err);
  auto after = files(dir);
  for (const auto& [name, text] : given) {
    same("given file " + name, conv(text), after[dated(name)]);
    after.erase(dated(name));
  }
  for (const auto& [name, text] : files(src / "out")) {
    std::string real = dated(name);
    auto it = after.find(real);
    EXPECT_NE(it, after.end()) << "no file " << real;
    if (it == after.end()) continue;
    same("file " + real, conv(text), it->second);
    after.erase(it);
  }
  for (const auto& [name, text] : after) ADD_FAILURE() << "unexpected file " << name;
  fs::remove_all(dir);
}

bool hascr(const fs::path& src) {
  for (const char* sub : {"in", "out"}) {
    for (const auto& [name, text] : files(src / sub)) {
      if (text.find('\r') != std::string::npos) return true;
    }
  }
  return false;
}

class Golden : public ::testing::Test {
 public:
  Golden(fs::path src, bool twin) : src_(std::move(src)), twin_(twin) {}
  void TestBody() override {
    // A case named on the command line whose folder has gone since the list
    // of cases was made must not pass for want of anything to compare.
    if (!fs::is_directory(src_)) {
      ADD_FAILURE() << "no case folder " << src_;
      return;
    }
    runcase(src_, twin_);
  }

 private:
  fs::path src_;
  bool twin_;
};

void addcase(const fs::path& src) {
  std::string name = src.filename().string();
  std::string file = (src / "cmd").string();
  ::testing::RegisterTest("Golden", name.c_str(), nullptr, nullptr, file.c_str(), 1,
                          [src]() -> ::testing::Test* { return new Golden(src, false); });
  if (fs::is_directory(src) && !hascr(src) && !fs::exists(src / "notwin")) {
    std::string twin = name + "_crlf";
    ::testing::RegisterTest("Golden", twin.c_str(), nullptr, nullptr, file.c_str(), 1,
                            [src]() -> ::testing::Test* { return new Golden(src, true); });
  }
}

}  // namespace

// Without words, every folder under the cases' folder is a case. With
// --case=NAME words, only the cases named run, as ctest runs them: one test
// for each folder found when the build was configured.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<fs::path> cases;
  const std::string flag = "--case=";
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word.compare(0, flag.size(), flag) != 0) {
      std::fprintf(stderr, "unknown word: %s\n", argv[i]);
      return 2;
    }
    cases.push_back(fs::path(RC_GOLDEN_DIR) / word.substr(flag.size()));
  }
  if (argc < 2) {
    for (const auto& e : fs::directory_iterator(RC_GOLDEN_DIR)) {
      if (e.is_directory()) cases.push_back(e.path());
    }
  }
  std::sort(cases.begin(), cases.end());
  for (const auto& src : cases) addcase(src);
  return RUN_ALL_TESTS();
}

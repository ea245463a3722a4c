// The child process is started with posix_spawn; its standard output and
// error go to files in the run's directory, read back and removed after it.
#include "runchild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

namespace rc::test {

namespace fs = std::filesystem;

namespace {

std::string takefile(const fs::path& p) {
  std::string s;
  {
    std::ifstream in(p, std::ios::binary);
    s.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(p);
  return s;
}

}  // namespace

Ran runprogram(const std::string& program, const fs::path& dir,
               const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> keep = args;
  std::string prog = program;
  std::vector<char*> argv{prog.data()};
  for (auto& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment of this process, less the names that are set anew.
  std::vector<std::string> fresh = env;
  fresh.emplace_back("LC_ALL=C");
  auto setanew = [&fresh](std::string_view entry) {
    std::string_view name = entry.substr(0, entry.find('=') + 1);
    for (const auto& f : fresh) {
      if (std::string_view(f).substr(0, name.size()) == name) return true;
    }
    return false;
  };
  std::vector<std::string> envkeep;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!setanew(*e)) envkeep.emplace_back(*e);
  }
  envkeep.insert(envkeep.end(), fresh.begin(), fresh.end());
  std::vector<char*> envp;
  for (auto& e : envkeep) envp.push_back(e.data());
  envp.push_back(nullptr);

  fs::path outp = dir / ".stdout";
  fs::path errp = dir / ".stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  Ran r;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = takefile(outp);
  r.err = takefile(errp);
  return r;
}

}  // namespace rc::test

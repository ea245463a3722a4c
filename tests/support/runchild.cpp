// The child process is started with posix_spawn; its standard output and
// error go to files in the run's directory, read back and removed after it.
#include "runchild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace rc::test {

namespace fs = std::filesystem;

namespace {

// A file that was never made reads as an empty string, and removing it is no error; so output sent
// elsewhere comes back empty.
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

pid_t startprogram(const std::string& program, const fs::path& dir,
                   const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const Stdio& io) {
  std::vector<std::string> keep = args;
  std::string prog = program;
  // The argument and environment arrays hold bare pointers, so the strings behind them must stay
  // alive and unmoved until the spawn.
  std::vector<char*> argv{prog.data()};
  for (auto& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment of this process, less the names that are set anew.
  std::vector<std::string> fresh = env;
  fresh.emplace_back("LC_ALL=C");
  auto setanew = [&fresh](std::string_view entry) {
    // The name keeps its '=', so "LC_ALL=" does not match a longer name. An entry with no '='
    // gives an empty name, which matches the first fresh entry, and is left out.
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
  envp.reserve(envkeep.size() + 1);
  for (auto& e : envkeep) envp.push_back(e.data());
  envp.push_back(nullptr);

  fs::path outp = dir / ".stdout";
  fs::path errp = dir / ".stderr";
  if (!io.out.empty()) outp = io.out;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (io.outfd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, io.outfd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // Actions run in the order added, so an `err` of 1 sends standard error wherever descriptor 1
  // was just pointed.
  if (io.err >= 0) {
    posix_spawn_file_actions_adddup2(&fa, io.err, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // Bit n closes descriptor n, after the opens above: 5 closes 0 and 2.
  for (int fd = 0; fd <= 2; ++fd) {
    if ((io.closed & (1U << fd)) != 0) posix_spawn_file_actions_addclose(&fa, fd);
  }
  // Changing directory comes last, so relative output paths start from this process's directory,
  // but a relative program path from `dir`.
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // The child starts with the signals it may meet at their defaults and none
  // held, whatever this process inherited.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t dfl;
  sigemptyset(&dfl);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&dfl, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dfl);
  // Without these flags the two signal sets would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

Ran finish(pid_t pid, const fs::path& dir) {
  Ran r;
  // A failed start gives -1, which waitpid would take as any child.
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal counts from 128: SIGTERM, 15, gives 143.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = takefile(dir / ".stdout");
  r.err = takefile(dir / ".stderr");
  return r;
}

}  // namespace rc::test

// Child processes on POSIX: posix_spawn with an edited environment, signals,
// and a bounded wait.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {
namespace {

std::vector<std::string> EditedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    bool remove = !change.empty() && change[0] == '-';
    std::string name = remove ? change.substr(1) : change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::string& entry) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!remove) env.push_back(change);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& outFile,
                         const std::string& errFile, std::string& error) {
  if (Running()) {
    // Starting over would lose the only handle on the earlier child.
    error = "an earlier child is still running";
    return false;
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = EditedEnvironment(env);
  auto argPointers = Pointers(argv);
  auto envPointers = Pointers(envp);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!outFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  // Two opens of one file would keep two offsets, and each stream would
  // overwrite the other's lines.
  if (!errFile.empty() && errFile == outFile)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else if (!errFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  // The child starts with default signal handling and nothing blocked, as a
  // service manager would start it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc =
      posix_spawn(&pid, program.c_str(), &actions, &attr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  id_ = pid;
  return true;
}

void ChildProcess::RequestStop() {
  if (Running()) kill(static_cast<pid_t>(id_), SIGTERM);
}

void ChildProcess::Interrupt() {
  if (Running()) kill(static_cast<pid_t>(id_), SIGINT);
}

void ChildProcess::Kill() {
  if (Running()) kill(static_cast<pid_t>(id_), SIGKILL);
}

long ChildProcess::ProcessId() const { return Running() ? static_cast<long>(id_) : -1; }

bool ChildProcess::Wait(int timeoutMs, int& exitStatus) {
  if (!Running()) return false;
  for (int waited = 0;; waited += 10) {
    int status = 0;
    pid_t done = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (done == static_cast<pid_t>(id_)) {
      exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      id_ = -1;
      return true;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      // Collected elsewhere (SIGCHLD ignored, for one): the id may already
      // name another process, so it must never be signalled again.
      exitStatus = -1;
      id_ = -1;
      return true;
    }
    if (waited >= timeoutMs) return false;
    SleepMs(10);
  }
}

}  // namespace platform

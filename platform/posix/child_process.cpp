// POSIX child processes: fork and exec with an added environment, stop with
// SIGTERM then SIGKILL, always by the child's own process id.
#include "platform/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs one child at a time: Start keeps its id in FPid, Wait polls for its end and reaps it, and
// Running and Stop build on Wait. A positive FPid means a child not yet reaped; afterwards FStatus
// holds its exit code, or -1 when no normal exit was seen.
extern char** environ;

TChildProcess::~TChildProcess() { Stop(); }

bool TChildProcess::Start(const std::vector<std::string>& Argv, const std::vector<std::string>& ExtraEnv,
                          const std::string& OutputFile, const std::string& ErrorFile) {
  if (FPid > 0 || Argv.empty()) return false;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& extra : ExtraEnv) {
    // The '=' stays in the name, so that A=1 replaces A=0 but leaves AB=2 alone.
    const auto name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(extra);
  }
  // Built before the fork: the child only calls async-signal-safe functions.
  std::vector<char*> argv, envp;
  for (const auto& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int out = open(OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const int err = ErrorFile.empty() ? out : open(ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0) {
    close(out);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(out);
    if (err != out) close(err);
    return false;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // Copies made by dup2 lack close-on-exec, so they outlive execve while out and err close.
    dup2(out, 1);
    dup2(err, 2);
    setpgid(0, 0);
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(out);
  if (err != out) close(err);
  FPid = pid;
  FStatus = -1;
  return true;
}

// Wait goes first because it may clear FPid; its -1 alone could also mean death by a signal.
bool TChildProcess::Running() { return Wait(0) == -1 && FPid > 0; }

int TChildProcess::Wait(int WaitMs) {
  if (FPid <= 0) return FStatus;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == FPid || (r < 0 && errno == ECHILD)) {
      FStatus = r == FPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // The system may reuse a reaped id, so it must not be signalled again.
      FPid = -1;
      return FStatus;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int TChildProcess::Stop(int WaitMs) {
  if (FPid <= 0) return FStatus;
  kill(FPid, SIGTERM);
  int status = Wait(WaitMs);
  // A status of -1 is ambiguous; FPid tells whether the child outlasted SIGTERM.
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    status = Wait(2000);
  }
  return status;
}

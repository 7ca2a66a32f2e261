// Child processes: start a program with extra environment and redirected
// output, ask it to stop, wait for it with a time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // env: "NAME=value" entries added to (or replacing in) this process's
  // environment, so that secrets never need a command line; an entry "-NAME"
  // removes NAME. Empty outFile / errFile: inherited. errFile equal to
  // outFile: both streams share one open of that file and keep their order
  // in it. The files are readable by their owner only, since a child's
  // output may hold what others must not read. The child reads nothing: its
  // input is the null device. Refused while an earlier child still runs.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& outFile,
             const std::string& errFile, std::string& error);

  void RequestStop();  // the stop request (SIGTERM; Ctrl+Break on Windows)
  void Interrupt();    // Ctrl+C (SIGINT; Ctrl+Break on Windows)
  void Kill();

  // True when the child ended within timeoutMs; exitStatus is its exit code
  // (on POSIX 128 + the signal number when a signal ended it; on Windows 1
  // when Kill ended it), or -1 when its end could not be observed (something
  // else collected it). Wait(0, status) asks without waiting.
  bool Wait(int timeoutMs, int& exitStatus);
  // Asks the child to end, gives it waitMs, then kills it; returns once it
  // is gone. Its exit status as Wait reports it, or -1 when no child was
  // running.
  int Stop(int waitMs = 3000);
  // True from Start until Wait or Stop has seen the child end.
  bool Running() const { return id_ > 0; }
  // The system's id of the running child, for a look at it from outside
  // (on Linux its /proc entry); -1 when none runs.
  long ProcessId() const;

 private:
  std::intptr_t id_ = -1;  // a process id, or a HANDLE on Windows
};

// Runs a program to its end (at most timeoutMs) with inherited output; its
// exit status, or -1 when it could not be started or did not end in time.
int RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs);

}  // namespace platform

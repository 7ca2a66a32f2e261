// A child program that tests and tools start and stop: argument vector and
// extra environment in, output to a file, stopped by its own id.
#pragma once

#include <string>
#include <vector>

class TChildProcess {
public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Runs Argv[0] (a path) with the rest as arguments. ExtraEnv entries are
  // "NAME=value" and are added to the current environment, so secrets never
  // need to appear on a command line. Output goes to OutputFile, errors to
  // ErrorFile when given, else to OutputFile as well.
  bool Start(const std::vector<std::string>& Argv, const std::vector<std::string>& ExtraEnv,
             const std::string& OutputFile, const std::string& ErrorFile = "");
  bool Running();
  // Asks the child to end, waits up to WaitMs, then kills it. Returns its
  // exit status (-1 when it had to be killed or was never started).
  int Stop(int WaitMs = 3000);
  // Waits up to WaitMs for the child to end on its own; -1 while it runs.
  int Wait(int WaitMs);

private:
  int FPid = -1;
  int FStatus = -1;
};

// Child processes: the parts built on Start, Kill and Wait alone, which
// behave alike on every system.
#include "platform/process.h"

namespace platform {

ChildProcess::~ChildProcess() {
  if (Running()) {
    Kill();
    int status;
    Wait(5000, status);
  }
}

int ChildProcess::Stop(int waitMs) {
  if (!Running()) return -1;
  int status = -1;
  RequestStop();
  if (Wait(waitMs, status)) return status;
  Kill();
  return Wait(2000, status) ? status : -1;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
  ChildProcess child;
  std::string error;
  if (!child.Start(program, args, {}, "", "", error)) return -1;
  int status;
  if (!child.Wait(timeoutMs, status)) return -1;
  return status;
}

}  // namespace platform

// Windows writes a process's memory to disk only through error reporting
// after a crash: with its dialog and report turned off for this process, the
// password and communities stay in memory only.
#include "platform/core_dump.h"

#include <windows.h>

namespace platform {

bool DisableCoreDumps(std::string& /*error*/) {
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  return true;
}

}  // namespace platform

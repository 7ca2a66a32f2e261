// No core dumps on Linux: both core size limits to 0, which a handler piped
// from core_pattern honours too, and PR_SET_DUMPABLE off, which also keeps
// other processes of the same user from reading this one's memory.
#include "platform/core_dump.h"

#include <errno.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/posix/errno_text.h"

namespace platform {

bool DisableCoreDumps(std::string& error) {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0) {
    error = "setrlimit(RLIMIT_CORE): " + ErrnoText(errno);
    return false;
  }
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    error = "prctl(PR_SET_DUMPABLE): " + ErrnoText(errno);
    return false;
  }
  return true;
}

}  // namespace platform

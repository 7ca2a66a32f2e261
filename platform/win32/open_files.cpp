// Open-file limit on Windows: sockets are kernel handles that no per-process
// descriptor limit counts, so there is nothing to raise.
#include "platform/open_files.h"

#include <climits>

namespace platform {

int RaiseOpenFileLimit() { return INT_MAX; }

int FreeOpenFiles() { return INT_MAX; }

}  // namespace platform

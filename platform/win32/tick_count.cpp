// Tick counter on Windows from GetTickCount (the random source is in the
// platform-neutral part).
#include "platform/tick_count.h"

#include <windows.h>

namespace platform {

uint32_t TickCount32() { return GetTickCount(); }

}  // namespace platform

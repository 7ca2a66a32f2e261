// Tick counter on POSIX from the monotonic clock (the random source is in
// the platform-neutral part).
#include "platform/tick_count.h"

#include <chrono>

namespace platform {

uint32_t TickCount32() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace platform

// Pseudo-random integers for the message record: a per-thread generator
// seeded from the system's entropy, alike on every system.
#include "platform/tick_count.h"

#include <random>

namespace platform {

int32_t RandomBelow(int32_t Below) {
  if (Below <= 0) return 0;
  // One small generator per thread (splitmix64): every cleared message
  // record draws from it, so it must cost no lock and little time.
  thread_local uint64_t state =
      (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<int32_t>((z >> 1) % static_cast<uint64_t>(Below));
}

}  // namespace platform

// Tick counter from the monotonic clock and a process-wide pseudo-random
// source seeded once from the system's entropy.
#include "platform/tick_count.h"

#include <chrono>
#include <mutex>
#include <random>

uint32_t TickCount32() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int32_t RandomBelow(int32_t Below) {
  if (Below <= 0) return 0;
  static std::mutex guard;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard<std::mutex> lock(guard);
  return std::uniform_int_distribution<int32_t>(0, Below - 1)(engine);
}

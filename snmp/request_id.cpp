// A random start keeps a restarted process from meeting late answers to the
// previous run's requests under the same ids.
#include "snmp/request_id.h"

#include <atomic>

#include "platform/tick_count.h"

int32_t NextRequestId() {
  // The start leaves plenty of room below the sign bit; past it the ids
  // wrap back to 1, never to 0 or a negative value.
  static std::atomic<uint32_t> next{1u + static_cast<uint32_t>(platform::RandomBelow(0x40000000))};
  uint32_t id = next.fetch_add(1, std::memory_order_relaxed) & 0x7FFFFFFFu;
  return id == 0 ? 1 : static_cast<int32_t>(id);
}

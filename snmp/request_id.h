// Request-ids of this process: a random start, then one more per request,
// shared by every sender and thread so no two requests in flight share one.
#pragma once

#include <cstdint>

// The next request-id, always positive. Thread-safe.
[[nodiscard]] int32_t NextRequestId();

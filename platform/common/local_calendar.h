// The one call of the local clock that differs between the backends: the
// C runtime's split of a second count by the local time zone.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Seconds since 1970 as local calendar fields, with the time zone looked up
// afresh (TZ included).
std::tm LocalCalendar(int64_t seconds);

}  // namespace platform

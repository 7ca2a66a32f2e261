// Local wall-clock time split into calendar fields, as the C library's time
// zone rules (TZ included) give it.
#pragma once

#include <chrono>

namespace platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month and day count from 1
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// One reading of the clock, split by the local calendar.
LocalTime LocalNow();

// The local calendar fields of an instant; the time zone is looked up afresh
// on every call so that a changed TZ or zone file takes effect at once.
LocalTime ToLocalTime(std::chrono::system_clock::time_point instant);

}  // namespace platform

// Local time split into calendar fields with milliseconds; the backend
// supplies the time-zone lookup of whole seconds.
#include "platform/clock.h"

#include "platform/common/local_calendar.h"

namespace platform {

LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
  int64_t seconds = ms / 1000;
  long millis = static_cast<long>(ms % 1000);
  if (millis < 0) {  // instants before 1970 round towards the earlier second
    millis += 1000;
    --seconds;
  }
  const std::tm parts = LocalCalendar(seconds);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.millisecond = static_cast<int>(millis);
  return t;
}

LocalTime LocalNow() { return ToLocalTime(std::chrono::system_clock::now()); }

}  // namespace platform

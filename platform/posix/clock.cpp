// Local time on POSIX through localtime_r, so that the TZ variable is
// honoured as by every other program.
#include "platform/clock.h"

#include <time.h>

namespace platform {

LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(ms / 1000);
  long millis = static_cast<long>(ms % 1000);
  if (millis < 0) {  // instants before 1970 round towards the earlier second
    millis += 1000;
    --seconds;
  }
  tzset();  // localtime_r need not look at TZ again on its own
  struct tm parts {};
  localtime_r(&seconds, &parts);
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

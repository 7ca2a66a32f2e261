// Local time on Windows through the C runtime, which honours a TZ variable
// before the system's own time-zone setting, as the POSIX backend does.
#include "platform/clock.h"

#include <time.h>

namespace platform {

LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
  __time64_t seconds = static_cast<__time64_t>(ms / 1000);
  long millis = static_cast<long>(ms % 1000);
  if (millis < 0) {  // instants before 1970 round towards the earlier second
    millis += 1000;
    --seconds;
  }
  _tzset();  // the runtime reads TZ only here
  struct tm parts {};
  _localtime64_s(&parts, &seconds);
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

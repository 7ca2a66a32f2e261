// Local time on POSIX through localtime_r, so that the TZ variable is
// honoured as by every other program.
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/common/local_calendar.h"

namespace platform {

std::tm LocalCalendar(int64_t seconds) {
  // Log lines ask for the same second many times over, and tzset reads the
  // zone's file at every call: the zone is looked up again for a new second
  // or a changed TZ.
  thread_local int64_t lastSeconds = 0;
  thread_local std::string lastZone;
  thread_local bool known = false;
  thread_local struct tm lastParts {};
  const char* zone = getenv("TZ");
  const std::string zoneNow = zone != nullptr ? std::string(1, '=') + zone : std::string();
  if (known && seconds == lastSeconds && zoneNow == lastZone) return lastParts;
  const time_t when = static_cast<time_t>(seconds);
  tzset();  // localtime_r need not look at TZ again on its own
  struct tm parts {};
  localtime_r(&when, &parts);
  lastSeconds = seconds;
  lastZone = zoneNow;
  lastParts = parts;
  known = true;
  return parts;
}

}  // namespace platform

// Local time on POSIX through localtime_r, so that the TZ variable is
// honoured as by every other program.
#include <time.h>

#include "platform/common/local_calendar.h"

namespace platform {

std::tm LocalCalendar(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tzset();  // localtime_r need not look at TZ again on its own
  struct tm parts {};
  localtime_r(&when, &parts);
  return parts;
}

}  // namespace platform

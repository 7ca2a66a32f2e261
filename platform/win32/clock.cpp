// Local time on Windows through the C runtime, which honours a TZ variable
// before the system's own time-zone setting, as the POSIX backend does.
#include <time.h>

#include "platform/common/local_calendar.h"

namespace platform {

std::tm LocalCalendar(int64_t seconds) {
  const __time64_t when = static_cast<__time64_t>(seconds);
  _tzset();  // the runtime reads TZ only here
  struct tm parts {};
  _localtime64_s(&parts, &when);
  return parts;
}

}  // namespace platform

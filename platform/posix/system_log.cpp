// The system log on POSIX: syslog, one report per call under its source
// name, echoed to standard error when asked.
#include "platform/system_log.h"

#include <syslog.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> echo{false};

int Priority(SystemLogLevel level) {
  switch (level) {
    case SystemLogLevel::Warning:
      return LOG_WARNING;
    case SystemLogLevel::Notice:
      return LOG_NOTICE;
    case SystemLogLevel::Error:
      break;
  }
  return LOG_ERR;
}

}  // namespace

void ReportSystemEvent(SystemLogLevel level, const std::string& source,
                       const std::string& message) {
  // openlog keeps the pointer: the source must outlive closelog below.
  openlog(source.c_str(), LOG_PID | (echo ? LOG_PERROR : 0), LOG_DAEMON);
  syslog(Priority(level), "%s", message.c_str());
  closelog();
}

void SetSystemLogEcho(bool on) { echo = on; }

}  // namespace platform

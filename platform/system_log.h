// The system log (syslog on POSIX, the event log on Windows): error reports
// of the service framework under a source name.
#pragma once

#include <string>

namespace platform {

// Writes one error report under source.
void ReportSystemError(const std::string& source, const std::string& message);

// When on, every report also goes to standard error: the process runs in a
// terminal, where nobody reads the system log.
void SetSystemLogEcho(bool on);

}  // namespace platform

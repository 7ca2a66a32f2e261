// The system log (syslog on POSIX, the event log on Windows): reports of the
// service framework and of the service's own side channels under a source name.
#pragma once

#include <string>

namespace platform {

enum class SystemLogLevel { Error, Warning, Notice };

// Writes one report of that level under source.
void ReportSystemEvent(SystemLogLevel level, const std::string& source, const std::string& message);

// Writes one error report under source.
void ReportSystemError(const std::string& source, const std::string& message);

// The source of reports made by layers that do not know the service's name:
// the name set here, or the executable's file name while none is set. Set
// it before other threads report.
void SetSystemLogSource(const std::string& source);
std::string SystemLogSource();

// When on, every report also goes to standard error: the process runs in a
// terminal, where nobody reads the system log.
void SetSystemLogEcho(bool on);

}  // namespace platform

// The system log on Windows: the event log, one error, warning or
// information report per call under its source, echoed to standard error
// when asked.
#include "platform/system_log.h"

#include <atomic>
#include <cstdio>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

std::atomic<bool> echo{false};

WORD EventType(SystemLogLevel level) {
  switch (level) {
    case SystemLogLevel::Warning:
      return EVENTLOG_WARNING_TYPE;
    case SystemLogLevel::Notice:
      return EVENTLOG_INFORMATION_TYPE;
    case SystemLogLevel::Error:
      break;
  }
  return EVENTLOG_ERROR_TYPE;
}

}  // namespace

void ReportSystemEvent(SystemLogLevel level, const std::string& source,
                       const std::string& message) {
  HANDLE log = RegisterEventSourceW(nullptr, Widen(source).c_str());
  if (log != nullptr) {
    const std::wstring text = Widen(message);
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(log, EventType(level), 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
  }
  if (echo) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), message.c_str());
    std::fflush(stderr);
  }
}

void SetSystemLogEcho(bool on) { echo = on; }

}  // namespace platform

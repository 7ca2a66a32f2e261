// The system log on Windows: the event log, one error, warning or
// information report per call under its source, echoed to standard error
// when asked.
#include "platform/system_log.h"

#include <atomic>
#include <cstdio>

#include "platform/fs.h"
#include "platform/win32/event_message.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// Writes reports to the Windows event log and builds the text an event would show from a module's
// message table. ReportSystemEvent opens and closes its source on each call and then consults the
// echo flag, which SetSystemLogEcho may change from another thread. FormatEventMessage stands
// apart and shares no state with them.
std::atomic<bool> echo{false};

WORD EventType(SystemLogLevel level) {
  switch (level) {
    case SystemLogLevel::Warning:
      return EVENTLOG_WARNING_TYPE;
    case SystemLogLevel::Notice:
      return EVENTLOG_INFORMATION_TYPE;
    case SystemLogLevel::Error:
      // Leaves the switch so that errors and values outside the enumeration share the error type.
      break;
  }
  return EVENTLOG_ERROR_TYPE;
}

}  // namespace

void ReportSystemEvent(SystemLogLevel level, const std::string& source,
                       const std::string& message) {
  HANDLE log = RegisterEventSourceW(nullptr, Widen(source).c_str());
  // A source that cannot be opened only skips the event log; the echo below still happens.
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

bool FormatEventMessage(const std::string& moduleFile, unsigned long eventId,
                        const std::string& reportText, std::string& text, std::string& error) {
  // As a data file: only its resources are read, nothing of it runs.
  HMODULE module = LoadLibraryExW(Widen(moduleFile).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    error = "LoadLibraryExW(" + moduleFile + "): " + LastErrorText();
    return false;
  }
  const std::wstring insert = Widen(reportText);
  // The array holds a bare pointer to the text that replaces %1 in the message, so insert must
  // live until FormatMessageW returns.
  DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(insert.c_str())};
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast of a pointer's address; LocalFree releases it below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      module, eventId, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
      reinterpret_cast<va_list*>(inserts));
  if (n == 0)
    error = "FormatMessageW: " + LastErrorText();
  else
    text = Narrow(std::wstring_view(buffer, n));
  if (buffer) LocalFree(buffer);
  FreeLibrary(module);
  return n != 0;
}

}  // namespace platform

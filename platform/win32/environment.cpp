// The process environment on Windows through the C runtime's wide calls,
// which keep the runtime's copy (read by _tzset) and the system's in step.
#include "platform/environment.h"

#include <stdlib.h>

#include "platform/win32/wide_text.h"

namespace platform {

std::optional<std::string> GetEnvironment(const std::string& name) {
  const wchar_t* value = _wgetenv(Widen(name).c_str());
  if (!value) return std::nullopt;
  return Narrow(value);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  // The runtime takes an empty value as removal: such a value goes to the
  // system's copy only.
  if (value.empty()) {
    SetEnvironmentVariableW(Widen(name).c_str(), L"");
    return;
  }
  _wputenv_s(Widen(name).c_str(), Widen(value).c_str());
}

void UnsetEnvironment(const std::string& name) { _wputenv_s(Widen(name).c_str(), L""); }

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return std::string();
  return Narrow(std::wstring(name, size));
}

}  // namespace platform

// Private-profile settings files on Windows: the system's own reader and
// writer, which the POSIX backend imitates.
#include "platform/profile.h"

#include "platform/win32/wide_text.h"

// windows.h maps the name to the system's own wide call.
#undef WriteProfileString

namespace platform {

std::string ReadProfileString(const std::string& fileName, const std::string& section,
                              const std::string& key, const std::string& def) {
  std::wstring value(kProfileValueMax + 1, L'\0');
  const DWORD n = GetPrivateProfileStringW(
      Widen(section).c_str(), Widen(key).c_str(), Widen(def).c_str(), value.data(),
      static_cast<DWORD>(value.size()), Widen(fileName).c_str());
  value.resize(n);
  return Narrow(value);
}

bool WriteProfileString(const std::string& fileName, const std::string& section,
                        const std::string& key, const std::string& value, bool /*ownerOnly*/,
                        std::string& error) {
  // A new file takes the access list of its folder (see RestrictToOwner).
  if (!WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(),
                                  Widen(fileName).c_str())) {
    error = ErrorText(GetLastError());
    return false;
  }
  return true;
}

}  // namespace platform

// Private-profile settings files on Windows: the system's own reader and
// writer, which the POSIX backend imitates.
#include "platform/profile.h"

#include "platform/fs.h"
#include "platform/win32/handle.h"
#include "platform/win32/owner_only.h"
#include "platform/win32/wide_text.h"

// windows.h maps the name to the system's own wide call.
#undef WriteProfileString

namespace platform {

namespace {

// The system's reader takes a file it cannot open for a missing one; an
// operator needs to hear the difference, so the file is tried first.
std::string ProfileReadError(const std::wstring& fileName) {
  const DWORD attributes = GetFileAttributesW(fileName.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return "CreateFileW: " + ErrorText(ERROR_ACCESS_DENIED);
  const OwnedHandle file(CreateFileW(fileName.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file ? "" : "CreateFileW: " + LastErrorText();
}

}  // namespace

std::string ReadProfileString(const std::string& fileName, const std::string& section,
                              const std::string& key, const std::string& def,
                              std::string* readError) {
  if (readError != nullptr) *readError = ProfileReadError(Widen(fileName));
  std::wstring value(kProfileValueMax + 1, L'\0');
  const DWORD n = GetPrivateProfileStringW(
      Widen(section).c_str(), Widen(key).c_str(), Widen(def).c_str(), value.data(),
      static_cast<DWORD>(value.size()), Widen(fileName).c_str());
  value.resize(n);
  return Narrow(value);
}

bool WriteProfileString(const std::string& fileName, const std::string& section,
                        const std::string& key, const std::string& value, bool ownerOnly,
                        std::string& error) {
  // Created with its list before anything is written, so the password is
  // never in a file that others can read.
  if (ownerOnly && !FileExists(fileName) && !CreateOwnerOnlyFile(fileName, error)) return false;
  if (!WritePrivateProfileStringW(Widen(section).c_str(), Widen(key).c_str(), Widen(value).c_str(),
                                  Widen(fileName).c_str())) {
    error = "WritePrivateProfileStringW: " + LastErrorText();
    return false;
  }
  return true;
}

}  // namespace platform

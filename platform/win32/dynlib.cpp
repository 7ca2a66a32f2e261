// Windows backend of the run-time library loader: LoadLibraryW and
// GetProcAddress.
#include "platform/dynlib.h"

#include "platform/common/library_handle.h"
#include "platform/win32/wide_text.h"

namespace platform {

void* OpenLibraryHandle(const std::string& fileName, std::string& error) {
  HMODULE handle = LoadLibraryW(Widen(fileName).c_str());
  if (handle == nullptr) error = fileName + ": " + ErrorText(GetLastError());
  return handle;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform

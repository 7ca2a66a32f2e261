// Windows backend of the run-time library loader: LoadLibraryW and
// GetProcAddress. Modules are never freed, as on POSIX.
#include "platform/dynlib.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/wide_text.h"

namespace platform {

DynamicLibrary* DynamicLibrary::Open(const std::string& fileName, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<DynamicLibrary>> opened;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = opened.find(fileName);
  if (found != opened.end()) return found->second.get();

  HMODULE handle = LoadLibraryW(Widen(fileName).c_str());
  if (handle == nullptr) {
    error = fileName + ": " + ErrorText(GetLastError());
    return nullptr;
  }
  auto library = std::unique_ptr<DynamicLibrary>(new DynamicLibrary(fileName, handle));
  DynamicLibrary* result = library.get();
  opened.emplace(fileName, std::move(library));
  return result;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform

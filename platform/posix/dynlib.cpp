// POSIX backend of the run-time library loader: dlopen/dlsym. Handles are
// never closed, since code of a client library may still run at exit.
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace platform {

DynamicLibrary* DynamicLibrary::Open(const std::string& fileName, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<DynamicLibrary>> opened;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = opened.find(fileName);
  if (found != opened.end()) return found->second.get();

  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "cannot open " + fileName;
    return nullptr;
  }
  auto library = std::unique_ptr<DynamicLibrary>(new DynamicLibrary(fileName, handle));
  DynamicLibrary* result = library.get();
  opened.emplace(fileName, std::move(library));
  return result;
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace platform

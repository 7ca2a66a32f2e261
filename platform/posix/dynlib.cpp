// POSIX backend of the run-time library loader: dlopen/dlsym, each library
// loaded with its symbols kept to itself.
#include "platform/dynlib.h"

#include <dlfcn.h>

#include "platform/common/library_handle.h"

namespace platform {

void* OpenLibraryHandle(const std::string& fileName, std::string& error) {
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "cannot open " + fileName;
  }
  return handle;
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace platform

// Run-time libraries opened once per file name: a second Open of the same
// name returns the first object. Handles are never closed, since code of a
// client library may still run at exit.
#include "platform/dynlib.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/common/library_handle.h"

namespace platform {

DynamicLibrary* DynamicLibrary::Open(const std::string& fileName, std::string& error) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<DynamicLibrary>> opened;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = opened.find(fileName);
  if (found != opened.end()) return found->second.get();

  void* handle = OpenLibraryHandle(fileName, error);
  if (handle == nullptr) return nullptr;
  auto library = std::unique_ptr<DynamicLibrary>(new DynamicLibrary(fileName, handle));
  DynamicLibrary* result = library.get();
  opened.emplace(fileName, std::move(library));
  return result;
}

}  // namespace platform

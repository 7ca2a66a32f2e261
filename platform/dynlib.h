// Shared libraries opened at run time by file name, and the addresses of
// their exported functions; the library stays loaded until the process ends.
#pragma once

#include <string>
#include <utility>

namespace platform {

class DynamicLibrary {
 public:
  // Opens the library through the system's library search; returns nullptr
  // and fills error (the loader's own text) when it cannot be opened.
  static DynamicLibrary* Open(const std::string& fileName, std::string& error);

  // Address of an exported symbol, or nullptr when the library lacks it.
  void* Symbol(const char* name) const;

  const std::string& FileName() const { return fileName_; }

 private:
  DynamicLibrary(std::string fileName, void* handle)
      : fileName_(std::move(fileName)), handle_(handle) {}

  std::string fileName_;
  void* handle_;
};

}  // namespace platform

// Version information of an executable file, seen through the three lookups
// that the version text is built from: size, copy, and value by sub-block path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace platform {

class VersionInfo {
 public:
  virtual ~VersionInfo() = default;
  // Size of the version information in bytes; 0 when the file has none.
  virtual uint32_t Size() const = 0;
  // Copies the information into this object's block; false when it fails, in
  // which case every lookup finds nothing.
  virtual bool Copy() = 0;
  // The stored bytes of a sub-block such as "\VarFileInfo\Translation" or
  // "\StringFileInfo\040904e4\FileVersion"; the path ignores letter case.
  virtual bool Query(const std::string& subBlock, std::string& value) const = 0;
};

// Version information held as a table of sub-block paths and their bytes.
// It stands for the version resource where the system has none.
class TableVersionInfo : public VersionInfo {
 public:
  TableVersionInfo(uint32_t size, std::map<std::string, std::string> values, bool copyWorks = true);
  uint32_t Size() const override { return size_; }
  bool Copy() override;
  bool Query(const std::string& subBlock, std::string& value) const override;

 private:
  uint32_t size_;
  std::map<std::string, std::string> values_;  // keys in lower case
  bool copyWorks_;
  bool copied_ = false;
};

// The version information of the given executable file.
std::unique_ptr<VersionInfo> OpenVersionInfo(const std::string& fileName);

}  // namespace platform

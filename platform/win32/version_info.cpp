// The version resource of a Windows executable through the system's three
// version-information calls; text values come back as UTF-8 ending in NUL.
#include "platform/version_info.h"

#include <vector>

#include "platform/same_name.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

class ResourceVersionInfo : public VersionInfo {
 public:
  explicit ResourceVersionInfo(std::wstring fileName) : fileName_(std::move(fileName)) {
    DWORD ignored = 0;
    size_ = GetFileVersionInfoSizeW(fileName_.c_str(), &ignored);
    block_.assign(size_, 0);
  }
  uint32_t Size() const override { return size_; }
  bool Copy() override {
    return size_ != 0 && GetFileVersionInfoW(fileName_.c_str(), 0, size_, block_.data());
  }
  bool Query(const std::string& subBlock, std::string& value) const override {
    if (block_.empty()) return false;
    void* data = nullptr;
    UINT length = 0;
    // VerQueryValueW takes a non-const block although it only reads it.
    auto* block = const_cast<unsigned char*>(block_.data());
    if (!VerQueryValueW(block, Widen(subBlock).c_str(), &data, &length) || data == nullptr)
      return false;
    if (SameName(std::string_view(subBlock).substr(0, 15), "\\StringFileInfo")) {
      // A string's length counts wide characters, its NUL included.
      std::wstring_view text(static_cast<const wchar_t*>(data), length);
      if (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
      value = Narrow(text) + '\0';
    } else {
      value.assign(static_cast<const char*>(data), length);
    }
    return true;
  }

 private:
  std::wstring fileName_;
  uint32_t size_ = 0;
  std::vector<unsigned char> block_;
};

}  // namespace

std::unique_ptr<VersionInfo> OpenVersionInfo(const std::string& fileName) {
  return std::make_unique<ResourceVersionInfo>(Widen(fileName));
}

}  // namespace platform

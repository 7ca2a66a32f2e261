// The table form of version information, shared by every backend that has to
// stand in for a version resource, and by tests.
#include "platform/version_info.h"

#include <cctype>

namespace platform {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TableVersionInfo::TableVersionInfo(uint32_t size, std::map<std::string, std::string> values,
                                   bool copyWorks)
    : size_(size), copyWorks_(copyWorks) {
  for (auto& [path, bytes] : values) values_[Lower(path)] = std::move(bytes);
}

bool TableVersionInfo::Copy() {
  copied_ = copyWorks_;
  return copied_;
}

bool TableVersionInfo::Query(const std::string& subBlock, std::string& value) const {
  if (!copied_) return false;
  auto it = values_.find(Lower(subBlock));
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

}  // namespace platform

// Linux executables carry no version resource: a table made at build time
// from the project's version stands in, shaped like the Windows resource.
#include "platform/version_info.h"

namespace platform {

std::unique_ptr<VersionInfo> OpenVersionInfo(const std::string& /*fileName*/) {
  const std::string code = "040904e4";
  const std::string name = "Tresk_SNMP_Services";
  std::map<std::string, std::string> values = {
      {"\\VarFileInfo\\Translation", std::string("\x09\x04\xe4\x04", 4)},
      {"\\StringFileInfo\\" + code + "\\FileDescription", name + '\0'},
      {"\\StringFileInfo\\" + code + "\\FileVersion", std::string(TRESK_FILE_VERSION) + '\0'},
      {"\\StringFileInfo\\" + code + "\\InternalName", name + '\0'},
      {"\\StringFileInfo\\" + code + "\\OriginalFileName", name + '\0'},
      {"\\StringFileInfo\\" + code + "\\ProductName", name + '\0'},
      {"\\StringFileInfo\\" + code + "\\ProductVersion", std::string(TRESK_FILE_VERSION) + '\0'},
  };
  uint32_t size = 0;
  for (const auto& [path, bytes] : values)
    size += static_cast<uint32_t>(path.size() + bytes.size());
  return std::make_unique<TableVersionInfo>(size, std::move(values));
}

}  // namespace platform

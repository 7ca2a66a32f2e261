// Settings files beside the executable, read and written through the
// platform's private-profile files.
#include "support/settings.h"

#include <stdexcept>

#include "platform/fs.h"
#include "platform/profile.h"

std::string SettingsFileName(const std::string& name) { return platform::ExeFolder() + name; }

SettingsFile::SettingsFile(std::string fileName, bool ownerOnly)
    : fileName_(std::move(fileName)), ownerOnly_(ownerOnly) {}

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
  return platform::ReadProfileString(fileName_, section, key, def);
}

void SettingsFile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
  std::string error;
  if (!platform::WriteProfileString(fileName_, section, key, value, ownerOnly_, error))
    throw std::runtime_error("Unable to write to " + fileName_);
}

// Settings files (config.ini, setup.ini) beside the executable, with
// private-profile semantics: read with a default, write a value in place.
#pragma once

#include <functional>
#include <string>

// Full name of a settings file in the executable's folder.
std::string SettingsFileName(const std::string& name);

// Full name of a file the service keeps for itself (the poller member id):
// in the folder the service manager hands it for state (systemd's
// StateDirectory=, passed in STATE_DIRECTORY), since under its unit the
// executable's folder is read-only to it; beside the executable otherwise.
std::string StateFileName(const std::string& name);

class SettingsFile {
 public:
  // ownerOnly: the file is kept its owner's only. A file that this object
  // creates is made so; an existing one that group or others may read is
  // made so at the object's first write, and the system log is told.
  explicit SettingsFile(std::string fileName, bool ownerOnly = false);

  // Missing file, section or key: def. Present but empty: "".
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Throws std::runtime_error("Unable to write to <file>") when it cannot store.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  bool ownerOnly_;
  bool rightsChecked_ = false;
};

// The text of one key of a section, "" when absent or empty: what the readers
// of optional settings take, so that they read a file and a test's table alike.
using SettingReader = std::function<std::string(const std::string& key)>;
SettingReader SectionReader(const SettingsFile& file, const std::string& section);

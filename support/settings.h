// Settings files (config.ini, setup.ini) beside the executable, with
// private-profile semantics: read with a default, write a value in place.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

// A reader that notes every key it is asked for in asked, so that the keys a
// file holds beyond them can be named as unknown (the readers of optional
// settings ask for each of their keys at every read).
SettingReader RecordingReader(SettingReader read, std::vector<std::string>& asked);

// A section and the keys its readers know.
struct KnownSection {
  std::string name;
  std::vector<std::string> keys;
};

// What a reader of the file would silently pass over, one line each with the
// file's name and line number: a section no reader knows, a section or key
// that appears again (only the first is read), a key outside any section,
// and a key its section's readers do not know, each unknown name with the
// nearest known one. Names are compared ignoring letter case, as the reader
// does. A file that cannot be read gives that one problem.
std::vector<std::string> SettingsLayoutProblems(const std::string& fileName,
                                                const std::vector<KnownSection>& known);

// The known name nearest to name by edit distance, letter case ignored ("" when
// there is none).
std::string NearestName(const std::string& name, const std::vector<std::string>& known);

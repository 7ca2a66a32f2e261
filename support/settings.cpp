// Settings files beside the executable, read and written through the
// platform's private-profile files.
#include "support/settings.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/system_log.h"

std::string SettingsFileName(const std::string& name) { return platform::ExeFolder() + name; }

std::string StateFileName(const std::string& name) {
  const std::optional<std::string> state = platform::GetEnvironment("STATE_DIRECTORY");
  // Several StateDirectory= folders come colon-separated; the unit names one.
  const std::string folder = state ? state->substr(0, state->find(':')) : std::string();
  if (folder.empty()) return SettingsFileName(name);
  return folder +
         (folder.back() == platform::PathSeparator() ? ""
                                                     : std::string(1, platform::PathSeparator())) +
         name;
}

namespace {

// The last problem told to the system log per file: a file is read and
// written many times per start, and one line per cause is enough. Settings
// files are handled on the start-up thread only.
std::map<std::string, std::string>& ReportedProblems() {
  static std::map<std::string, std::string> reported;
  return reported;
}

void ReportProblem(const std::string& fileName, const std::string& text) {
  std::string& last = ReportedProblems()[fileName];
  if (last == text) return;
  last = text;
  platform::ReportSystemEvent(platform::SystemLogLevel::Error, platform::SystemLogSource(), text);
}

}  // namespace

SettingsFile::SettingsFile(std::string fileName, bool ownerOnly)
    : fileName_(std::move(fileName)), ownerOnly_(ownerOnly) {}

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
  std::string error;
  std::string value = platform::ReadProfileString(fileName_, section, key, def, &error);
  if (!error.empty())
    ReportProblem(fileName_, fileName_ + " cannot be read (" + error + "); the defaults are used");
  return value;
}

void SettingsFile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
  std::string error;
  if (ownerOnly_ && !rightsChecked_) {
    // Before the write, so that what it stores is not exposed for a moment.
    rightsChecked_ = true;
    bool restricted = false;
    if (!platform::RestrictToOwner(fileName_, restricted, error))
      platform::ReportSystemEvent(platform::SystemLogLevel::Warning, platform::SystemLogSource(),
                                  fileName_ + " may be read by others: " + error);
    else if (restricted)
      platform::ReportSystemEvent(
          platform::SystemLogLevel::Warning, platform::SystemLogSource(),
          fileName_ + " could be read by group or others; it is now readable by its owner only");
  }
  if (!platform::WriteProfileString(fileName_, section, key, value, ownerOnly_, error)) {
    ReportProblem(fileName_, fileName_ + " cannot be written (" + error + ")");
    throw std::runtime_error("Unable to write to " + fileName_);
  }
}

SettingReader SectionReader(const SettingsFile& file, const std::string& section) {
  return [&file, section](const std::string& key) { return file.ReadString(section, key, ""); };
}

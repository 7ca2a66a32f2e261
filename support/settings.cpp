// Settings files beside the executable, read and written through the
// platform's private-profile files.
#include "support/settings.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/same_name.h"
#include "platform/system_log.h"

// Works out where a settings or state file lies, reads and writes its values through SettingsFile,
// and checks a file's layout for entries the readers would pass over. Failed reads and writes
// share one record of the last problem told per file, which keeps the system log short. The layout
// check walks the entries once in file order and hands back its findings as text without logging
// them. Names are matched without regard to letter case, and an unknown one is paired with its
// nearest known name by edit distance.
std::string SettingsFileName(const std::string& name) { return platform::ExeFolder() + name; }

// An unset variable, an empty one and one that starts with a colon all fall back to the
// executable's folder. With STATE_DIRECTORY "/var/lib/a:/var/lib/b" and name "id", the folder is
// cut to "/var/lib/a" and the result is "/var/lib/a/id" where the separator is "/".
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
  // Built at the first call, so it does not depend on the initialisation order of other source
  // files.
  static std::map<std::string, std::string> reported;
  return reported;
}

// Only the latest text per file is kept: A, A, B is told as A, B, but A, B, A is told three times.
// A file not seen before starts with an empty text, so its first problem gets through.
void ReportProblem(const std::string& fileName, const std::string& text) {
  std::string& last = ReportedProblems()[fileName];
  if (last == text) return;
  last = text;
  platform::ReportSystemEvent(platform::SystemLogLevel::Error, platform::SystemLogSource(), text);
}

}  // namespace

SettingsFile::SettingsFile(std::string fileName, bool ownerOnly)
    : fileName_(std::move(fileName)), ownerOnly_(ownerOnly) {}

// A read failure goes to the system log and not to the caller, who still gets a value; only
// WriteString throws.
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
    // Set by the call when it had to change the rights, which separates that warning from the
    // silent case where nothing needed changing. The flag above is already set, so a failed
    // attempt is not repeated at each later write.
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
    // The log line may be held back as a repeat, but the exception is thrown at every failed
    // write.
    ReportProblem(fileName_, fileName_ + " cannot be written (" + error + ")");
    throw std::runtime_error("Unable to write to " + fileName_);
  }
}

// The reader keeps a reference to file and a copy of section, so the SettingsFile must outlive the
// reader.
SettingReader SectionReader(const SettingsFile& file, const std::string& section) {
  return [&file, section](const std::string& key) { return file.ReadString(section, key, ""); };
}

// asked is held by reference and must outlive the reader. A key asked for twice is noted twice.
SettingReader RecordingReader(SettingReader read, std::vector<std::string>& asked) {
  return [read = std::move(read), &asked](const std::string& key) {
    asked.push_back(key);
    return read(key);
  };
}

namespace {

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Levenshtein distance with a single row: row[j] is the cost of turning the part of a handled so
// far into the first j characters of b. For "EST" and "EAST" the row goes 0 1 2 3 4, then 1 0 1 2
// 3, 2 1 1 1 2 and 3 2 2 2 1, giving 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs the previous row's value as
      // its diagonal.
      const size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string BaseName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// With no known names the hint is empty, so the message reads on without it.
std::string Nearest(const std::string& name, const std::vector<std::string>& known,
                    const std::string& open, const std::string& close) {
  const std::string nearest = NearestName(name, known);
  return nearest.empty() ? std::string() : " (nearest known: " + open + nearest + close + ")";
}

}  // namespace

// The strict comparison keeps the earlier of equally near names: "EST" is 1 away from both "EAST"
// and "WEST", and the one listed first wins. There is no upper limit, so even a very different
// name is returned.
std::string NearestName(const std::string& name, const std::vector<std::string>& known) {
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& candidate : known) {
    const size_t distance = EditDistance(name, candidate);
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::vector<std::string> SettingsLayoutProblems(const std::string& fileName,
                                                const std::vector<KnownSection>& known) {
  std::vector<std::string> problems;
  std::string error;
  const std::vector<platform::ProfileEntry> layout = platform::ReadProfileLayout(fileName, &error);
  if (!error.empty()) return {fileName + " " + error};
  const std::string shown = BaseName(fileName);
  std::vector<std::string> sectionNames;
  for (const KnownSection& section : known) sectionNames.push_back(section.name);
  // The first line of each section and of each key within it, by lower-case name.
  std::map<std::string, int> sectionLines;
  std::map<std::pair<std::string, std::string>, int> keyLines;
  // current and repeated carry the state of the last header to the keys below it. current points
  // into known, which must stay unchanged during the walk.
  const KnownSection* current = nullptr;
  bool repeated = false;
  const auto lower = [](std::string text) {
    for (char& c : text) c = Lower(c);
    return text;
  };
  for (const platform::ProfileEntry& entry : layout) {
    const std::string at = shown + " line " + std::to_string(entry.line) + ": ";
    if (entry.header) {
      current = nullptr;
      for (const KnownSection& section : known)
        if (platform::SameName(section.name, entry.section)) current = &section;
      const auto [first, added] = sectionLines.emplace(lower(entry.section), entry.line);
      repeated = !added;
      if (repeated)
        problems.push_back(at + "section [" + entry.section + "] again (first on line " +
                           std::to_string(first->second) +
                           "); only the first is read, the keys below are ignored");
      else if (!current)
        problems.push_back(at + "section [" + entry.section + "] is not read by the service" +
                           Nearest(entry.section, sectionNames, "[", "]") +
                           "; its keys are ignored");
      continue;
    }
    // Must come before the test of current, which is also null here and would drop the key without
    // a message.
    if (entry.section.empty()) {
      problems.push_back(at + entry.key + " stands before any section and is ignored");
      continue;
    }
    // A repeated or unknown section was named once already, not each key.
    if (repeated || !current) continue;
    // The section is part of the map key, so the same key in two sections is no repeat. Unknown
    // keys are recorded too, so their second occurrence is reported as a repeat and not as unknown
    // again.
    const auto [first, added] =
        keyLines.emplace(std::make_pair(lower(entry.section), lower(entry.key)), entry.line);
    if (!added) {
      problems.push_back(at + "[" + current->name + "] " + entry.key + " again (first on line " +
                         std::to_string(first->second) + "); only the first is read");
      continue;
    }
    const bool knownKey =
        std::any_of(current->keys.begin(), current->keys.end(),
                    [&](const std::string& key) { return platform::SameName(key, entry.key); });
    if (!knownKey)
      problems.push_back(at + "[" + current->name + "] " + entry.key +
                         " is not a key the service reads" +
                         Nearest(entry.key, current->keys, "", "") + "; it is ignored");
  }
  return problems;
}

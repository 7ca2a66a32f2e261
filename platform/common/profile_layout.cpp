// What a private-profile file holds, line by line: read with the standard
// library on either system, so that both check a file by the same rules.
#include <filesystem>
#include <fstream>

#include "platform/common/profile_lines.h"
#include "platform/profile.h"

namespace platform {

std::vector<ProfileEntry> ReadProfileLayout(const std::string& fileName, std::string* readError) {
  std::vector<ProfileEntry> layout;
  // File names are UTF-8 on either system.
  const std::filesystem::path path(std::u8string(fileName.begin(), fileName.end()));
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return layout;
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(path, ec)) {
    if (readError) *readError = "cannot be opened for reading";
    return layout;
  }
  std::string line, section;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
    if (const auto name = SectionOf(line)) {
      section = *name;
      layout.push_back({number, section, "", true});
    } else if (const auto key = KeyOf(line)) {
      layout.push_back({number, section, *key, false});
    }
  }
  return layout;
}

}  // namespace platform

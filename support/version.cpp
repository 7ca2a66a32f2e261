// Version text: the working list of the version information and the rule that
// picks the file version from it, shared with the Windows version resource.
#include "support/version.h"

#include <cstdio>

#include "platform/fs.h"

namespace {

const char* const InfoStr[] = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"};

uint16_t Word(const std::string& bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Resource compilers pad version fields with blanks and may leave control
// octets at either end; the banner must show the bare number.
std::string Trim(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

}  // namespace

std::vector<std::string> VersionWorkingList(platform::VersionInfo& info) {
  std::vector<std::string> list;
  const uint32_t size = info.Size();
  if (size == 0) return list;
  list.push_back("VersionInfoSize = " + std::to_string(size));
  info.Copy();  // a failed copy shows as lookups that find nothing

  std::string translations;
  if (!info.Query("\\VarFileInfo\\Translation", translations)) translations.clear();
  for (std::size_t at = 0; at + 4 <= translations.size(); at += 4) {
    char code[16];
    std::snprintf(code, sizeof code, "%.4x%.4x", Word(translations, at),
                  Word(translations, at + 2));
    list.push_back(std::string("Translation=") + code);
    for (const char* key : InfoStr) {
      std::string value;
      if (!info.Query(std::string("\\StringFileInfo\\") + code + "\\" + key, value)) continue;
      list.push_back(std::string(key) + " = " + value.substr(0, value.find('\0')));
    }
  }
  return list;
}

std::string FileVersionFromList(const std::vector<std::string>& list) {
  for (std::string line : list) {
    if (line.find("FileVersion") == std::string::npos) continue;
    const std::string marker = "FileVersion = ";
    std::size_t at = line.find(marker);
    if (at != std::string::npos) line.erase(at, marker.size());
    return Trim(line);
  }
  return "";
}

std::string GET_Version_String() {
  auto info = platform::OpenVersionInfo(platform::ExeFullPath());
  if (!info) return "";
  return FileVersionFromList(VersionWorkingList(*info));
}

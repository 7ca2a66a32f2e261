// Private-profile settings files: text of [section] lines, each followed by
// key=value lines, addressed by full file name.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The longest value that a read returns, in characters.
inline constexpr std::size_t kProfileValueMax = 2047;

// Section and key are matched ignoring letter case. A missing file, section
// or key yields def; a key with an empty value yields "". The value comes
// without surrounding blanks and without one pair of enclosing quotes.
// readError receives the system's text when the file is there but cannot
// be read (no right, a folder of that name); a missing file is no error.
std::string ReadProfileString(const std::string& fileName, const std::string& section,
                              const std::string& key, const std::string& def,
                              std::string* readError = nullptr);

// Replaces the value of an existing key in its line, or appends the key at
// the end of its section, or appends the section at the end of the file,
// creating the file when missing (when ownerOnly: mode 0600 on POSIX, on
// Windows an access list of SYSTEM, Administrators and this process's
// account). Every other line stays as it was. On failure returns false and
// fills error.
bool WriteProfileString(const std::string& fileName, const std::string& section,
                        const std::string& key, const std::string& value, bool ownerOnly,
                        std::string& error);

// One line of a profile file that means something to a reader: a section
// header (key empty, header true) or a key of the section above it (section
// "" before the first header). Blank and comment (";", "#") lines are left out.
struct ProfileEntry {
  int line = 0;  // from 1
  std::string section, key;
  bool header = false;
};

// The section headers and keys of the file in their order, so that a check
// can name what no reader asks for. A missing file has none; one that cannot
// be read has none and fills readError.
std::vector<ProfileEntry> ReadProfileLayout(const std::string& fileName,
                                            std::string* readError = nullptr);

}  // namespace platform

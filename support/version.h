// Version text of the running executable, as the start banner shows it: the
// file version taken from the executable's version information.
#pragma once

#include <string>
#include <vector>

#include "platform/version_info.h"

// The trimmed file version, or "" when the executable has none.
std::string GET_Version_String();

// The working list of the version information: "VersionInfoSize = <n>",
// then per translation "Translation=<code>" and "<key> = <value>" lines.
std::vector<std::string> VersionWorkingList(platform::VersionInfo& info);

// The text of the first line that mentions "FileVersion", with its
// "FileVersion = " taken out and blanks trimmed; "" when none does.
std::string FileVersionFromList(const std::vector<std::string>& list);

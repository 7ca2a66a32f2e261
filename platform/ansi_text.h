// Text for files that other programs read in the system's narrow encoding:
// the ANSI code page on Windows; POSIX has none and keeps UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The code page that narrow text of this system is in (949 on a Korean
// Windows); 0 where there is none and text stays UTF-8.
unsigned AnsiCodePage();

// UTF-8 text converted to that encoding; a character that the code page
// lacks becomes its default character (a question mark).
std::string ToAnsiText(std::string_view utf8);

}  // namespace platform

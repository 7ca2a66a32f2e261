// POSIX has no ANSI code page: narrow text is UTF-8 throughout, so files are
// written with the bytes they were given.
#include "platform/ansi_text.h"

namespace platform {

unsigned AnsiCodePage() { return 0; }

std::string ToAnsiText(std::string_view utf8) { return std::string(utf8); }

}  // namespace platform

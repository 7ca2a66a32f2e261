// Narrow text on Windows: the ANSI code page, through UTF-16, as the
// system's own programs write it.
#include "platform/ansi_text.h"

#include "platform/win32/wide_text.h"

namespace platform {

unsigned AnsiCodePage() { return GetACP(); }

std::string ToAnsiText(std::string_view utf8) { return Narrow(Widen(utf8), CP_ACP); }

}  // namespace platform

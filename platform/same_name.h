// Names that compare without regard to ASCII letter case: settings sections
// and keys, statement parameters and columns, command-line switches.
#pragma once

#include <string_view>

namespace platform {

// True when a and b have the same length and differ at most in the case of
// ASCII letters; other bytes (UTF-8 included) must be equal.
bool SameName(std::string_view a, std::string_view b);

}  // namespace platform

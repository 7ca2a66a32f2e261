// The system's text for an errno value, shared by the POSIX backend files
// that report a failed call to their callers.
#pragma once

#include <string.h>

#include <string>

namespace platform {

inline std::string ErrnoText(int error) {
  char buffer[256];
  // The GNU variant returns the text, which need not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace platform

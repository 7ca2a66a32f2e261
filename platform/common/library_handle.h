// The one system call of the run-time library loader that differs between
// the backends: opening a library file.
#pragma once

#include <string>

namespace platform {

// The system's handle of the opened library, or nullptr with the loader's
// own text in error.
void* OpenLibraryHandle(const std::string& fileName, std::string& error);

}  // namespace platform

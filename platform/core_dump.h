// Core dumps of the running process: the service's memory holds the
// database password and the SNMP communities, which a dump would write out.
#pragma once

#include <string>

namespace platform {

// Keeps this process from ever writing a core dump (on POSIX: a core size
// limit of 0, soft and hard, and the process marked not dumpable). False
// with the system's text when that cannot be done.
bool DisableCoreDumps(std::string& error);

}  // namespace platform

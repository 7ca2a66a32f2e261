// The number of files the process may hold open: every SNMP GET in flight
// holds a socket of its own, so many GETs at once need room for them.
#pragma once

namespace platform {

// Raises the process's soft limit of open files to its hard limit, where
// the system allows, and returns the soft limit then in effect (capped at
// the largest int).
int RaiseOpenFileLimit();

}  // namespace platform

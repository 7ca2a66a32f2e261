// The number of files the process may hold open: every SNMP GET in flight
// may hold a socket (an element's GETs share one), so many GETs at once
// need room for them.
#pragma once

namespace platform {

// Raises the process's soft limit of open files to its hard limit, where
// the system allows, and returns the soft limit then in effect (capped at
// the largest int).
int RaiseOpenFileLimit();

// The files the process may still open now: its soft limit less the
// descriptors open at this moment (capped at the largest int). The largest
// int where the system sets no such limit.
int FreeOpenFiles();

}  // namespace platform

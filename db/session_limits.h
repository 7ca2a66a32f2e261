// How long the server keeps a session's locks and its idle session, and how
// soon the link notices a silent peer, all from the group's failover time.
#pragma once

#include "db/database.h"

// Without a group the instance uses the limits of the group's default
// failover: a single instance restarted after a power loss must not wait out
// its own dead session either.
inline constexpr unsigned kSessionFailoverDefault = 10;

struct DbSessionLimits {
  unsigned lockWait = 0, idleTransaction = 0, idleSession = 0, keepAlive = 0;
};

DbSessionLimits SessionLimitsFor(unsigned failoverSeconds);

// Sets the limits on the connection; they are sent at its next connect.
void ApplySessionLimits(DbConnection& connection, unsigned failoverSeconds);

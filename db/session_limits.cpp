// The session limits from the failover time. Why these values: a member that
// dies inside a transaction, without a close reaching the server, leaves its
// row locks to its session; the take-over begins one failover after its last
// heartbeat and must not wait for those locks past the statement timeout.
#include "db/session_limits.h"

DbSessionLimits SessionLimitsFor(unsigned failoverSeconds) {
  const unsigned f = failoverSeconds < 8 ? 8 : failoverSeconds;
  DbSessionLimits limits;
  // Half the failover: a statement that waits for a lock ends with the
  // server's lock-wait error (the session stays, the next poll tries again)
  // before the client's statement timeout (failover - 2 in a group) cuts
  // the link; a live holder commits in milliseconds.
  limits.lockWait = f / 2;
  // Our transactions never rest between statements, so one idle this long
  // belongs to a member that is dead or frozen: the server ends it before the
  // others take that member's elements (failover after its last heartbeat).
  limits.idleTransaction = f - 2;
  // A small multiple of the failover: the backstop on servers without an
  // idle-transaction limit, and the end of a dead member's idle sessions.
  // Connections idle that long between polls are opened afresh before use.
  limits.idleSession = 3 * f;
  // An idle link to a server that vanished fails at its next statement
  // rather than after the statement timeout.
  limits.keepAlive = f / 2;
  return limits;
}

void ApplySessionLimits(DbConnection& connection, unsigned failoverSeconds) {
  const DbSessionLimits limits = SessionLimitsFor(failoverSeconds);
  connection.LockWaitSeconds = limits.lockWait;
  connection.IdleTransactionSeconds = limits.idleTransaction;
  connection.IdleSessionSeconds = limits.idleSession;
  connection.KeepAliveSeconds = limits.keepAlive;
}

// One transaction on one connection, rolled back unless committed, and the
// statement errors after which a transaction must be run again from its read.
#pragma once

#include "db/database.h"

// ReadCommitted: locking reads lock the rows they find and no gaps between
// them, so writers of different rows never wait for each other, and a row
// that a concurrent transaction inserted first fails the insert (duplicate
// key) rather than deadlocking, as it would between nodes of a cluster.
enum class DbIsolation { ServerDefault, ReadCommitted };

// Started on creation; rolled back on destruction unless committed, so an
// error at any statement in between leaves nothing of it behind. A lost link
// ends the transaction on the server by itself.
class DbTransaction {
 public:
  // Throws DbError.
  explicit DbTransaction(DbConnection& connection,
                         DbIsolation isolation = DbIsolation::ServerDefault);
  ~DbTransaction();
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;

  void Commit();  // throws DbError; after a failure the destructor rolls back

 private:
  DbConnection& connection_;
  DbQuery control_;
  bool open_ = false;
};

// The server gave the transaction up so that a concurrent one could go on (a
// deadlock, or a cluster's certification conflict), or a concurrent insert
// stored the row first: what was read is stale, so the whole transaction runs
// again from its first read, never just the failed statement.
[[nodiscard]] bool MustRedoFromRead(const DbError& error);

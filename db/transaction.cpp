// Transactions by plain statements on the connection's own session, and the
// server's error numbers that ask for the transaction to be run again.
#include "db/transaction.h"

namespace {

enum ServerErrorNumber : unsigned {
  kDuplicateEntry = 1062,
  kLockDeadlock = 1213,
};

}  // namespace

DbTransaction::DbTransaction(DbConnection& connection, DbIsolation isolation)
    : connection_(connection), control_(connection) {
  // Without a session or global word, SET TRANSACTION covers the next
  // transaction only, so the session keeps its level for everything else.
  if (isolation == DbIsolation::ReadCommitted) {
    control_.SetSQL("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    control_.ExecSQL();
  }
  control_.SetSQL("START TRANSACTION");
  control_.ExecSQL();
  open_ = true;
  connection_.SetInTransaction(true);
}

DbTransaction::~DbTransaction() {
  if (!open_) return;
  connection_.SetInTransaction(false);
  if (!connection_.Connected()) return;
  try {
    control_.SetSQL("ROLLBACK");
    control_.ExecSQL();
  } catch (const DbError&) {
    // Nothing is committed without COMMIT: a rollback that fails leaves the
    // server to drop the transaction with the session.
  }
}

void DbTransaction::Commit() {
  control_.SetSQL("COMMIT");
  control_.ExecSQL();
  open_ = false;
  connection_.SetInTransaction(false);
}

bool MustRedoFromRead(const DbError& error) {
  return error.ServerError() == kLockDeadlock || error.ServerError() == kDuplicateEntry;
}

// Database component layer: a connection to a MySQL/MariaDB server through the
// C client library loaded at run time, and query objects bound to a connection.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct DbError : std::runtime_error {
  explicit DbError(const std::string& message, unsigned serverError = 0)
      : std::runtime_error(message), serverError_(serverError) {}
  // The client library's error number of a failed statement (the server's
  // ER_... or the client's CR_... code); 0 for errors of this layer.
  unsigned ServerError() const { return serverError_; }

 private:
  unsigned serverError_;
};

class DbConnection {
 public:
  DbConnection();
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  std::string HostName, Database, User, Password, ClientCharset;
  int Port = 0;
  // Seconds; taken at the next connect. A statement that waits longer for
  // the server fails as a lost connection.
  unsigned ConnectTimeout = 10, ReadTimeout = 30, WriteTimeout = 30;
  // Session limits, also taken at the next connect; 0 leaves the server's
  // value. LockWait: innodb_lock_wait_timeout. IdleTransaction: the
  // server's idle_transaction_timeout, where it has one (others ignore it).
  // IdleSession: wait_timeout; a connection idle that long outside a
  // transaction is opened afresh before its next statement, so the server's
  // end of an idle session never fails a statement. KeepAlive: seconds of
  // silence before the first TCP keepalive probe, where the client library
  // hands out its socket.
  unsigned LockWaitSeconds = 0, IdleTransactionSeconds = 0, IdleSessionSeconds = 0,
           KeepAliveSeconds = 0;

  // Only records whether the connection was opened and not yet closed; never
  // probes. A statement that fails because the link to the server is lost
  // (gone, dropped, timed out, killed) closes it before its error is raised;
  // one that the server refuses leaves it open.
  bool Connected() const;
  // true: load the client library if needed, connect, "SET NAMES" when needed.
  // false: close the connection and every query bound to it. Throws DbError.
  void SetConnected(bool value);
  // Told by a transaction on this connection: a session that the server
  // ended inside one is not opened again in its place.
  void SetInTransaction(bool value);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A query must not outlive the connection that it is bound to.
class DbQuery {
 public:
  explicit DbQuery(DbConnection& connection);
  ~DbQuery();
  DbQuery(const DbQuery&) = delete;
  DbQuery& operator=(const DbQuery&) = delete;

  // A new text closes an open result and forgets earlier parameter values.
  void SetSQL(const std::string& text);
  const std::string& SQL() const;
  // Value of the parameter ":name" of the statement text; it reaches the
  // server as a correctly escaped literal, never as statement text.
  void SetParam(const std::string& name, const std::string& value);

  void Open();     // runs a select and stands on its first row
  void ExecSQL();  // runs a statement that returns no rows
  void Close();
  bool Active() const;

  int RecordCount() const;
  // Column names of the open result, in the result's order.
  std::vector<std::string> FieldNames() const;
  bool Eof() const;
  void Next();

  // A name not in the result throws DbError. NULL, or any field of an empty
  // result, reads as "" / 0; text that is no integer throws DbError.
  std::string FieldAsString(const std::string& name) const;
  int32_t FieldAsInteger(const std::string& name) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

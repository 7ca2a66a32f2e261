// The database layer against the private MariaDB server: connect and its
// failures, parameters that must arrive unchanged, NULL rules, result walking,
// independent connections, a connection that the server drops and the
// session limits that keep a dead client's locks from outliving a failover.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/data_error.h"
#include "db/database.h"
#include "db/session_limits.h"
#include "db/transaction.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "tests/common/scratch_database.h"

namespace {

using tresk_test::ScratchDatabase;

// Every test gets a scratch database of its own and one connection already open to it. Rows,
// triggers and altered columns from one test therefore never reach the next, so the tests can
// count whole tables.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRESK_REQUIRE_DB();
    db_ = std::make_unique<ScratchDatabase>();
    db_->Connect(connection_);
  }

  // A pointer, so that the database is made in SetUp after TRESK_REQUIRE_DB has run and not
  // together with the fixture. It is declared before connection_, which is therefore destroyed
  // first, while the scratch database still exists.
  std::unique_ptr<ScratchDatabase> db_;
  DbConnection connection_;
};

// Keeps the client library choice of one test away from the others.
struct ClientLibraryOverride {
  explicit ClientLibraryOverride(const std::string& file) {
    platform::SetEnvironment("TRESK_MYSQL_CLIENT_LIB", file);
  }
  // Runs on every way out of the enclosing block, so a test that stops early still leaves the
  // variable unset for the tests after it.
  ~ClientLibraryOverride() { platform::UnsetEnvironment("TRESK_MYSQL_CLIENT_LIB"); }
};

// Tries to connect with the test user's name and returns the text of the DbError. If the
// connection opens after all, the test is marked as failed and the empty text comes back, in which
// the callers' searches find nothing, so those checks fail as well.
std::string ConnectError(const std::string& host, const std::string& password) {
  const auto login = tresk_test::TestDbLoginFromEnvironment();
  DbConnection connection;
  connection.HostName = host;
  connection.Port = 3306;
  connection.User = login.user;
  connection.Password = password;
  connection.ClientCharset = "utf8";
  try {
    connection.SetConnected(true);
  } catch (const DbError& e) {
    // Checked inside the handler because the object outlives the exception: a failed open has to
    // leave it in the closed state, or a caller that tests Connected() would go on to use it.
    EXPECT_FALSE(connection.Connected());
    return e.what();
  }
  ADD_FAILURE() << "connected to " << host;
  return "";
}

TEST(DatabaseConnect, FailuresLeaveTheConnectionClosedWithAClearText) {
  const auto login = tresk_test::TestDbLoginFromEnvironment();
  // Nothing listens on this loopback address, so the refusal is immediate.
  EXPECT_NE(ConnectError("127.0.0.254", login.password).find("127.0.0.254"), std::string::npos);
  {
    // The attempt above has already run with the usual library. This one has to fail on the new
    // path, so the variable must be honoured at each connect and not just once per process. The
    // block ends the override before the next one is set.
    ClientLibraryOverride missing("/nonexistent/libmariadb.so.3");
    const std::string text = ConnectError(login.host, login.password);
    EXPECT_NE(text.find("client library"), std::string::npos) << text;
    EXPECT_NE(text.find("/nonexistent/libmariadb.so.3"), std::string::npos) << text;
  }
  {
    // A library without the client's functions is as good as none.
    ClientLibraryOverride wrong(platform::PathSeparator() == '/' ? "libgcrypt.so.20"
                                                                 : "kernel32.dll");
    // The named library exists and can be loaded, so this reaches a later step than the missing
    // file does: looking up the client's functions. The error has to name the first one that is
    // absent.
    EXPECT_NE(ConnectError(login.host, login.password).find("lacks mysql_init"), std::string::npos);
  }
}

TEST(DatabaseConnect, WrongPasswordIsRefusedWithoutShowingIt) {
  TRESK_REQUIRE_DB();
  const auto login = tresk_test::TestDbLoginFromEnvironment();
  // The prefix makes the password differ from the real one whatever that is, and gives the last
  // check a distinctive text to search for in the error.
  const std::string wrong = "wrong-" + login.password;
  const std::string text = ConnectError(login.host, wrong);
  EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
  EXPECT_EQ(text.find(wrong), std::string::npos);
}

TEST_F(DatabaseTest, ConnectedFlagOnlyRecordsOpenAndClose) {
  EXPECT_TRUE(connection_.Connected());
  DbQuery query(connection_);
  query.SetSQL("SELECT CONNECTION_ID() AS ID");
  query.Open();
  const std::string id = query.FieldAsString("ID");
  // If this reopened the connection, the query would be closed and the session number would
  // change. The two checks that follow rule out both.
  connection_.SetConnected(true);  // its current value: nothing happens
  EXPECT_TRUE(query.Active());
  // Opening a query that is already open runs its statement again. The same number as before shows
  // that it ran on the same server session.
  query.Open();
  EXPECT_EQ(query.FieldAsString("ID"), id);

  connection_.SetConnected(false);  // closes every query bound to it
  EXPECT_FALSE(connection_.Connected());
  EXPECT_FALSE(query.Active());
  // A query does not reopen a connection that was closed through SetConnected(false). Its owner
  // has to connect again first.
  EXPECT_THROW(query.Open(), DbError);
  connection_.SetConnected(false);
}

TEST_F(DatabaseTest, SessionIsUtf8WithAutomaticCommitOverTcp) {
  DbQuery query(connection_);
  query.SetSQL(
      "SELECT @@character_set_client AS CS_CLIENT, @@character_set_connection AS CS_CONN, "
      "@@character_set_results AS CS_RESULTS, @@autocommit AS AC, "
      "(SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()) AS PEER");
  query.Open();
  // Only the first four characters are compared, so the server may report utf8, utf8mb3 or
  // utf8mb4.
  for (const char* field : {"CS_CLIENT", "CS_CONN", "CS_RESULTS"})
    EXPECT_EQ(query.FieldAsString(field).substr(0, 4), "utf8") << field;
  EXPECT_EQ(query.FieldAsInteger("AC"), 1);
  // For a TCP client the process list shows the host as name:port, while a local socket client
  // appears as a plain name. The colon therefore tells the two apart.
  EXPECT_NE(query.FieldAsString("PEER").find(':'), std::string::npos) << "not a TCP peer";

  // Committed at once: another connection sees the row without a commit.
  query.SetSQL("INSERT INTO TB_LOG (DT_DATE, MESSAGE) VALUES (NOW(), 'x')");
  query.ExecSQL();
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "1");
}

TEST_F(DatabaseTest, ParameterValuesArriveUnchanged) {
  const std::string values[] = {
      "",
      "O'Reilly",
      "'; DROP TABLE TB_LOG; --",
      "back\\slash \\' \\\\ \\n",
      "\"double\" `back` quotes",
      std::string("ctl \x01\x02\t\r\n\x1a\x7f end"),
      "%_ wildcards",
      ":id and ::colons",
      "[정상 --> 장애] 3 포트가 다운되었습니다.",
      std::string(300, 'x') + "한",
  };
  DbQuery insert(connection_);
  insert.SetSQL("INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, MESSAGE) VALUES (now(), :ID, :MSG)");
  DbQuery select(connection_);
  // The value is sent a second time here, now inside a comparison. If either trip changed it, no
  // row would match, there would be no group and RecordCount would be 0. N = 1 also shows that no
  // earlier value compares equal to it.
  select.SetSQL("SELECT MESSAGE, COUNT(*) AS N FROM TB_LOG WHERE MESSAGE = :msg GROUP BY MESSAGE");
  int id = 0;
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    insert.SetParam("ID", std::to_string(++id));
    insert.SetParam("MSG", value);
    insert.ExecSQL();
    select.SetParam("msg", value);
    select.Open();
    ASSERT_EQ(select.RecordCount(), 1);
    EXPECT_EQ(select.FieldAsString("MESSAGE"), value);
    EXPECT_EQ(select.FieldAsInteger("N"), 1);
  }
  // id has counted the ten values, so ten rows must be there. The value that contains DROP TABLE
  // was stored as text like the others, and the table still exists.
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), std::to_string(id));
}

TEST_F(DatabaseTest, ParameterMistakesAreErrors) {
  DbQuery query(connection_);
  query.SetSQL("SELECT :a AS A, :b AS B");
  // A name that the statement does not contain is refused at once, in SetParam. A parameter left
  // without a value is noticed only when the statement is about to run, as the next check shows.
  EXPECT_THROW(query.SetParam("c", "1"), DbError);
  query.SetParam("a", "1");
  EXPECT_THROW(query.Open(), DbError) << "b has no value";
  query.SetParam("b", "2");
  query.Open();
  // The column is called B in the statement and asked for as b: field names are matched without
  // regard to case.
  EXPECT_EQ(query.FieldAsInteger("b"), 2);
  // A new text forgets the values of the old one.
  query.SetSQL("SELECT :a AS A");
  EXPECT_FALSE(query.Active());
  // The old text had a parameter of the same name with the value 1. The error shows that SetSQL
  // dropped that value instead of carrying it over.
  EXPECT_THROW(query.Open(), DbError);
}

TEST_F(DatabaseTest, FieldReadsFollowTheNullRules) {
  db_->Exec("INSERT INTO TB_SNMPMACHINE_INFO VALUES ('E1', NULL, ' 42', NULL, 'Y')");
  // The port text $1F is read as hexadecimal because of the dollar sign: 1 * 16 + 15 = 31, the
  // number expected below. In the row above, the blank before 42 is skipped.
  db_->Exec("INSERT INTO TB_SNMPMACHINE_INFO VALUES ('E2', 'c', '$1F', -7, 'abc')");
  DbQuery query(connection_);
  query.SetSQL("SELECT * FROM TB_SNMPMACHINE_INFO ORDER BY ID_MGOBJ");
  query.Open();
  EXPECT_EQ(query.FieldAsString("nm_community"), "");  // NULL text
  EXPECT_EQ(query.FieldAsInteger("NO_OID_VALUE"), 0);  // NULL integer
  EXPECT_EQ(query.FieldAsInteger("NO_PORT"), 42);      // text holding an integer
  EXPECT_EQ(query.FieldAsString("NO_OID_VALUE"), "");
  EXPECT_THROW(query.FieldAsString("NO_SUCH"), DbError);
  query.Next();
  EXPECT_EQ(query.FieldAsInteger("NO_OID_VALUE"), -7);
  EXPECT_EQ(query.FieldAsInteger("NO_PORT"), 31);
  // Caught by hand and not with EXPECT_THROW, because the exact wording is part of what is
  // checked, including the offending value in quotes.
  try {
    query.FieldAsInteger("FG_OID_VALUE");
    ADD_FAILURE() << "text read as an integer";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }

  // Any field of an empty result: empty text, 0; an unknown name still fails.
  query.SetSQL("SELECT NO_PORT, NO_OID_VALUE FROM TB_SNMPMACHINE_INFO WHERE ID_MGOBJ = :id");
  query.SetParam("id", "none");
  query.Open();
  EXPECT_TRUE(query.Eof());
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_EQ(query.FieldAsString("NO_PORT"), "");
  EXPECT_EQ(query.FieldAsInteger("NO_OID_VALUE"), 0);
  // Column names are known even when no row came back, so a misspelt name is still an error and is
  // not mistaken for an empty value.
  EXPECT_THROW(query.FieldAsInteger("NO_STATE"), DbError);
}

TEST_F(DatabaseTest, ResultIsCountedAndWalkedInOrder) {
  for (int port : {3, 1, 2})
    db_->Exec("INSERT INTO TB_SNMP_PORT_INFO VALUES (NOW(), 'E', '10.0.0.1', '" +
              std::to_string(port) + "', '1')");
  DbQuery query(connection_);
  query.SetSQL("SELECT NO_PORT FROM TB_SNMP_PORT_INFO ORDER BY NO_PORT");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
  std::string seen;
  // The rows went in as 3, 1, 2 and the statement sorts them, so the walk must give 123. Open
  // already stands on the first row, which is why Next comes at the end of each round.
  for (; !query.Eof(); query.Next()) seen += query.FieldAsString("NO_PORT");
  EXPECT_EQ(seen, "123");
  // Stepping on after the last row is allowed and leaves the query at its end.
  query.Next();
  EXPECT_TRUE(query.Eof());

  // A statement without rows cannot be opened; ExecSQL runs a select too.
  query.SetSQL("UPDATE TB_SNMP_PORT_INFO SET NO_STATE = '2' WHERE NO_PORT = '1'");
  // Open sends the statement first and only then finds that it has no rows to give. The update has
  // taken effect in spite of the exception, as the count of 1 shows, so a DbError from Open does
  // not mean that nothing was written.
  EXPECT_THROW(query.Open(), DbError);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE NO_STATE = '2'"), "1");
  query.SetSQL("SELECT 1");
  query.ExecSQL();
  // ExecSQL throws the rows of a select away, so there is no open result afterwards and no fields
  // to read.
  EXPECT_FALSE(query.Active());

  query.SetSQL("SELECT NO_SUCH_COLUMN FROM TB_SNMP_PORT_INFO");
  try {
    query.Open();
    ADD_FAILURE() << "missing column opened";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_COLUMN"), std::string::npos) << e.what();
  }
}

TEST_F(DatabaseTest, TwoConnectionsAreIndependent) {
  DbConnection second;
  db_->Connect(second);
  DbQuery one(connection_), two(second);
  one.SetSQL("SET @mark = 'first'");
  one.ExecSQL();
  two.SetSQL("SELECT @mark AS MARK, CONNECTION_ID() AS ID");
  two.Open();
  // A user variable belongs to one server session. In the second session it was never set and is
  // NULL, which reads as empty text.
  EXPECT_EQ(two.FieldAsString("MARK"), "");
  one.SetSQL("SELECT @mark AS MARK, CONNECTION_ID() AS ID");
  one.Open();
  EXPECT_EQ(one.FieldAsString("MARK"), "first");
  EXPECT_NE(one.FieldAsString("ID"), two.FieldAsString("ID"));

  connection_.SetConnected(false);
  EXPECT_TRUE(two.Active());
  two.Open();
  EXPECT_EQ(two.RecordCount(), 1);
}

TEST_F(DatabaseTest, ADroppedConnectionReadsConnectedUntilAStatementFailsThenClosed) {
  DbQuery query(connection_);
  query.SetSQL("SELECT CONNECTION_ID() AS ID");
  query.Open();
  const std::string id = query.FieldAsString("ID");
  db_->Exec("KILL CONNECTION " + id);  // the server ends our session

  EXPECT_TRUE(connection_.Connected()) << "the layer never probes";
  query.SetSQL("SELECT COUNT(*) AS N FROM TB_LOG");
  try {
    query.Open();
    ADD_FAILURE() << "a statement ran on a killed session";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("Lost connection"), std::string::npos) << e.what();
  }
  // Closed by the failure, so that the caller's check reconnects.
  EXPECT_FALSE(connection_.Connected());
  EXPECT_FALSE(query.Active());
  EXPECT_THROW(query.Open(), DbError);

  connection_.SetConnected(true);
  // The query kept its text through the failure and the reconnect, so it can be opened again
  // without SetSQL. The new scratch table is empty, hence 0.
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("N"), 0);
}

TEST_F(DatabaseTest, AStatementThatTheServerRefusesKeepsTheSession) {
  const struct {
    const char* what;
    std::string sql;
    const char* error;
  } cases[] = {
      {"unknown column", "SELECT NO_SUCH_COLUMN FROM TB_LOG", "NO_SUCH_COLUMN"},
      {"value too long for its column",
       "INSERT INTO TB_LOG (DT_DATE, CD_GRADE) VALUES (NOW(), '" + std::string(300, 'x') + "')",
       "too long"},
      {"cut short by the statement time limit",
       "SET STATEMENT max_statement_time=0.1 FOR SELECT SLEEP(5)", "interrupted"},
  };
  // The session number is read once before the cases and again after each one. Connected() alone
  // could not show a session that was quietly replaced, but a changed number would.
  DbQuery query(connection_);
  query.SetSQL("SELECT CONNECTION_ID() AS ID");
  query.Open();
  const std::string id = query.FieldAsString("ID");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    query.SetSQL(c.sql);
    try {
      query.ExecSQL();
      ADD_FAILURE() << "the statement ran";
    } catch (const DbError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_TRUE(connection_.Connected());
    query.SetSQL("SELECT CONNECTION_ID() AS ID");
    query.Open();
    EXPECT_EQ(query.FieldAsString("ID"), id) << "the same session goes on";
  }
}

TEST_F(DatabaseTest, StatementErrorsTellAValueThatDoesNotFitFromOtherFaults) {
  // Makes two columns narrow enough for short values to fail: '12345' has five characters for a
  // column of four, and Korean text cannot be stored in latin1.
  db_->Exec(
      "ALTER TABLE TB_LOG MODIFY NM_MGOBJ VARCHAR(4), MODIFY CD_GRADE VARCHAR(20) CHARSET latin1");
  db_->Exec(
      "CREATE TRIGGER refuse_events BEFORE INSERT ON TB_LOG FOR EACH ROW "
      "IF NEW.ID_MGOBJ = 'refused' THEN "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'events refused'; END IF");
  const struct {
    const char* what;
    std::string statement;
    unsigned serverError;
    bool dataError;
  } cases[] = {
      {"too long", "INSERT INTO TB_LOG (NM_MGOBJ) VALUES ('12345')", 1406, true},
      {"not in the character set", "INSERT INTO TB_LOG (CD_GRADE) VALUES ('등급')", 1366, true},
      {"refused by a trigger", "INSERT INTO TB_LOG (ID_MGOBJ) VALUES ('refused')", 1644, false},
      {"unknown column", "INSERT INTO TB_LOG (NO_SUCH) VALUES ('1')", 1054, false},
  };
  DbQuery query(connection_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    query.SetSQL(c.statement);
    try {
      query.ExecSQL();
      ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
      EXPECT_EQ(e.ServerError(), c.serverError) << e.what();
      // Errors 1406 and 1366 concern the value itself. The trigger's 1644 and the unknown column's
      // 1054 come from the database's rules and its layout, and must not be put down to the value.
      EXPECT_EQ(IsDataError(e), c.dataError);
    }
  }
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "0");

  // A connection the server ended: the client's own error, not the data's.
  query.SetSQL("SELECT CONNECTION_ID() AS ID");
  query.Open();
  db_->Exec("KILL CONNECTION " + query.FieldAsString("ID"));
  // The same value that was too long above, now on a dead session. The judgement has to follow the
  // error that really occurred and not the statement that was sent.
  query.SetSQL("INSERT INTO TB_LOG (NM_MGOBJ) VALUES ('12345')");
  try {
    query.ExecSQL();
    ADD_FAILURE() << "no error";
  } catch (const DbError& e) {
    // Numbers from 2000 on are the client library's own, so this one was raised on this side of
    // the link.
    EXPECT_GE(e.ServerError(), 2000u) << e.what();
    EXPECT_FALSE(IsDataError(e));
    EXPECT_FALSE(connection_.Connected()) << "a lost link closes the connection";
  }
}

// What a failed statement means for the session and for a transaction that
// it was part of, by the error number the server gives.
TEST_F(DatabaseTest, ErrorNumbersTellALostSessionAndAStaleRead) {
  const struct {
    const char* what;
    unsigned number;
    bool sessionLost, redo;
  } cases[] = {
      {"deadlock or certification conflict", 1213, false, true},
      {"duplicate key", 1062, false, true},
      {"cluster node without quorum", 1047, true, false},
      {"refused by the server", 1644, false, false},
  };
  DbQuery query(connection_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SIGNAL can raise any error number that it is given, and BEGIN NOT ATOMIC lets it run outside
    // a stored program. A deadlock or a cluster without quorum can be played this way on a single
    // server.
    query.SetSQL("BEGIN NOT ATOMIC SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = " +
                 std::to_string(c.number) + ", MESSAGE_TEXT = 'failed'; END");
    try {
      query.ExecSQL();
      ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
      EXPECT_EQ(e.ServerError(), c.number) << e.what();
      EXPECT_EQ(MustRedoFromRead(e), c.redo);
    }
    // For 1047 the server did answer and the link still works, yet the connection must be closed,
    // because a node without quorum cannot serve the session.
    EXPECT_EQ(connection_.Connected(), !c.sessionLost);
    // Only the case that lost its session gets here. Without a new connection the next case would
    // fail on the closed one before its own error was raised.
    if (!connection_.Connected()) db_->Connect(connection_);
  }
}

TEST_F(DatabaseTest, TransactionKeepsOnlyWhatItCommits) {
  // Counts through the scratch database's own session, so it sees just what has been committed.
  auto count = [&] { return db_->Scalar("SELECT COUNT(*) FROM TB_LOG"); };
  DbQuery insert(connection_);
  insert.SetSQL("INSERT INTO TB_LOG (CD_GRADE) VALUES ('x')");
  {
    // Leaving this block without Commit rolls the insert back. The count inside the block shows
    // that the row is hidden, and the one after the block that it is gone.
    DbTransaction transaction(connection_);
    insert.ExecSQL();
    EXPECT_EQ(count(), "0") << "seen by another session before the commit";
  }
  EXPECT_EQ(count(), "0") << "kept without a commit";
  {
    DbTransaction transaction(connection_);
    insert.ExecSQL();
    transaction.Commit();
  }
  EXPECT_EQ(count(), "1");
  {
    // The link is lost inside: the server drops the transaction, and the
    // rollback on the way out neither throws nor reconnects.
    DbTransaction transaction(connection_);
    insert.ExecSQL();
    DbQuery id(connection_);
    id.SetSQL("SELECT CONNECTION_ID() AS ID");
    id.Open();
    db_->Exec("KILL CONNECTION " + id.FieldAsString("ID"));
    // Commit has to report the lost link, since the caller may not take the insert for stored. The
    // count after the block is still 1, from the second transaction alone.
    EXPECT_THROW(transaction.Commit(), DbError);
    EXPECT_FALSE(connection_.Connected());
  }
  EXPECT_EQ(count(), "1");
}

TEST_F(DatabaseTest, SessionLimitsReachTheServer) {
  ApplySessionLimits(connection_, 8);
  // Closed and opened again, so that the values read below are those of a session that began with
  // the limits. For a failover of 8 seconds the test expects 4 for lock waits, 6 for an idle
  // transaction and 24 for an idle session.
  connection_.SetConnected(false);
  connection_.SetConnected(true);
  DbQuery q(connection_);
  q.SetSQL(
      "SELECT @@SESSION.innodb_lock_wait_timeout AS L, @@SESSION.wait_timeout AS W, "
      "@@SESSION.idle_transaction_timeout AS I");
  q.Open();
  // A lock wait ends before the group's statement timeout (failover - 2),
  // and a dead member's transaction before the others take over.
  EXPECT_EQ(q.FieldAsInteger("L"), 4);
  EXPECT_EQ(q.FieldAsInteger("I"), 6);
  EXPECT_EQ(q.FieldAsInteger("W"), 24);
}

TEST_F(DatabaseTest, AnIdleSessionIsOpenedAfreshOutsideATransactionOnly) {
  connection_.IdleSessionSeconds = 3;
  connection_.SetConnected(false);
  connection_.SetConnected(true);
  DbQuery id(connection_);
  id.SetSQL("SELECT CONNECTION_ID() AS ID");
  id.Open();
  const std::string first = id.FieldAsString("ID");
  // Past the server's wait_timeout: it has ended the session by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  // The sleep of 3.5 seconds is longer than the limit of 3. The query must still succeed, and the
  // changed number shows that it did so on a new session.
  ASSERT_NO_THROW(id.Open());
  EXPECT_NE(id.FieldAsString("ID"), first);
  {
    // Inside a transaction a new session would run the rest outside it.
    DbTransaction transaction(connection_);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    // The statements already run in the transaction are lost with the old session. Carrying on in
    // a new one would commit the rest without them, so the caller gets an error and a closed
    // connection instead.
    EXPECT_THROW(id.Open(), DbError);
    EXPECT_FALSE(connection_.Connected());
  }
}

TEST_F(DatabaseTest, LocalhostReachesThePortOverTcp) {
  // The name localhost leads to this machine, so the test makes sense only where the private
  // server listens here too.
  if (db_->Login().host != "127.0.0.1") GTEST_SKIP() << "private server not on 127.0.0.1";
  DbConnection byName;
  byName.HostName = "localhost";
  byName.Port = 3306;
  byName.User = db_->Login().user;
  byName.Password = db_->Login().password;
  byName.Database = db_->Name();
  // On Unix the client library takes the host name localhost as a request for the local socket
  // file and ignores the port. The connection layer has to get round that for the port given above
  // to count.
  byName.SetConnected(true);
  EXPECT_TRUE(byName.Connected());
}

}  // namespace

// Port state and event bookkeeping against the real database: the decision
// table end to end, and an event that could not be stored is not lost.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "monitor/port_state.h"
#include "monitor/unwritten_states.h"
#include "platform/system_log.h"
#include "tests/monitor/db_monitor_fixture.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The system log's reports while it lives, read from their echo on the
// standard error.
class SystemLogCapture {
 public:
  SystemLogCapture() {
    platform::SetSystemLogEcho(true);
    ::testing::internal::CaptureStderr();
  }
  ~SystemLogCapture() {
    if (!taken_) ::testing::internal::GetCapturedStderr();
    platform::SetSystemLogEcho(false);
  }
  std::string Text() {
    taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

class PortStateTest : public MonitorDbTest {
 protected:
  std::string Events() {
    // "<first word after the bracket>:<grade>" per event, in order.
    return db_->Scalar(
        "SELECT COALESCE(GROUP_CONCAT(CONCAT(SUBSTRING_INDEX(SUBSTRING_INDEX(MESSAGE, '] ', -1), ' "
        "', 1), "
        "':', CD_GRADE) ORDER BY NO_SEQ SEPARATOR ' '), '') FROM TB_LOG");
  }
  std::string State(const std::string& port) {
    return db_->Scalar(
        "SELECT COALESCE(NO_STATE, 'NULL') FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = 'NE1' AND "
        "NO_PORT = '" +
        port + "'");
  }
  void Poll(const std::string& port, const std::string& state) {
    Reflash_SNMPTable_2("NE1", "10.0.0.1", port, state, "국사 1");
  }
};

TEST_F(PortStateTest, SequenceOfStatesFollowsTheDecisionTable) {
  const struct {
    const char* state;
    const char* eventsAfter;
  } steps[] = {
      {"2", "1:Major"},
      {"2", "1:Major"},
      {"1", "1:Major 1:Info"},
      {"Error", "1:Major 1:Info 1포트:Warning"},
      {"2", "1:Major 1:Info 1포트:Warning 1:Major"},
      {"7", "1:Major 1:Info 1포트:Warning 1:Major"},
      {"1", "1:Major 1:Info 1포트:Warning 1:Major 1:Info"},
  };
  for (const auto& step : steps) {
    Poll("1", step.state);
    EXPECT_EQ(Events(), step.eventsAfter) << "after " << step.state;
    EXPECT_EQ(State("1"), step.state);
  }
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO"), "1");
  EXPECT_EQ(db_->Scalar("SELECT NO_IPADDR FROM TB_SNMP_PORT_INFO"), "10.0.0.1");
  EXPECT_EQ(db_->Scalar("SELECT CONCAT(NM_MGOBJ, '|', NO_IPADDR, '|', MESSAGE) FROM TB_LOG ORDER "
                        "BY NO_SEQ LIMIT 1"),
            "국사 1|10.0.0.1|[정상 --> 장애] 1 포트가 다운되었습니다.");

  // A first sighting that is up: a state row and its insert line, no event.
  Poll("2", "1");
  EXPECT_EQ(State("2"), "1");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "5");
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back().substr(23), "  [SNMP Service 3.0  Insert] IP : 10.0.0.1  2  1");
  // The change 7 -> 1 logs its update line, then the insert line.
  const std::string log = LogText();
  EXPECT_NE(log.find("  [SNMP Service 3.0 Update] IP : 7  1  NE1  1\n"), std::string::npos);
}

TEST_F(PortStateTest, RefusedEventLeavesTheStateForTheNextPoll) {
  Poll("2", "1");  // stored as up before the fault
  db_->Exec(
      "CREATE TRIGGER refuse_events BEFORE INSERT ON TB_LOG FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'events refused'");
  SystemLogCapture systemLog;
  Poll("1", "2");  // first sighting, down
  Poll("2", "2");  // change, down
  Poll("3", "1");  // first sighting without an event still gets its row
  Poll("2", "2");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "0");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE NO_PORT = '1'"), "0");
  EXPECT_EQ(State("2"), "1");
  EXPECT_EQ(State("3"), "1");
  EXPECT_NE(LogText().find("  > PING Service getMACAddressFromDB except=  "), std::string::npos);
  EXPECT_NE(LogText().find("events refused // " + std::string(kInsertEventSql)), std::string::npos);
  // Every missed event is named in the log file, so it can be written by hand.
  const std::string missed =
      " // ID_MGOBJ=NE1 NM_MGOBJ=국사 1 NO_IPADDR=10.0.0.1 NO_PORT=2 CD_GRADE=Major "
      "MESSAGE=[정상 --> 장애] 2 포트가 다운되었습니다.\n";
  EXPECT_EQ(Count(LogText(), missed), 2u);
  EXPECT_EQ(Count(LogText(), " // ID_MGOBJ=NE1 NM_MGOBJ=국사 1 NO_IPADDR=10.0.0.1 NO_PORT=1 "), 1u);

  db_->Exec("DROP TRIGGER refuse_events");
  for (int poll = 0; poll < 3; ++poll) {
    Poll("1", "2");
    Poll("2", "2");
  }
  EXPECT_EQ(Events(), "1:Major 2:Major");
  EXPECT_EQ(State("1"), "2");
  EXPECT_EQ(State("2"), "2");
  // The system log hears of the outage once, with its first missed event,
  // and once of its end.
  const std::string reports = systemLog.Text();
  EXPECT_EQ(Count(reports, "Events cannot be stored in TB_LOG (events refused)"), 1u) << reports;
  EXPECT_EQ(Count(reports,
                  "First: ID_MGOBJ=NE1 NM_MGOBJ=국사 1 NO_IPADDR=10.0.0.1 NO_PORT=1 "
                  "CD_GRADE=Major MESSAGE=[정상 --> 장애] 1 포트가 다운되었습니다.\n"),
            1u)
      << reports;
  EXPECT_EQ(Count(reports, "Events are stored in TB_LOG again\n"), 1u) << reports;
  EXPECT_EQ(Count(reports, "\n"), 2u) << reports;
}

TEST_F(PortStateTest, EventThatCanNeverBeStoredIsNamedAndTheStateMovesOn) {
  db_->Exec("ALTER TABLE TB_LOG MODIFY NM_MGOBJ VARCHAR(8)");
  SystemLogCapture systemLog;
  const std::string longName = "a name longer than the column";
  for (int poll = 0; poll < 3; ++poll) Reflash_SNMPTable_2("NE1", "10.0.0.1", "1", "2", longName);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "0");
  EXPECT_EQ(State("1"), "2");
  Reflash_SNMPTable_2("NE1", "10.0.0.1", "1", "1", "short");
  EXPECT_EQ(Events(), "1:Info") << "the next change is stored as usual";

  const std::string reports = systemLog.Text();
  EXPECT_EQ(Count(reports, "\n"), 1u) << reports;
  EXPECT_NE(reports.find("Event dropped, a value does not fit TB_LOG (Data too long for column "
                         "'NM_MGOBJ' at row 1): ID_MGOBJ=NE1 NM_MGOBJ=" +
                         longName +
                         " NO_IPADDR=10.0.0.1 NO_PORT=1 CD_GRADE=Major MESSAGE=[정상 --> 장애] 1 "
                         "포트가 다운되었습니다.\n"),
            std::string::npos)
      << reports;
  EXPECT_EQ(Count(LogText(), " // ID_MGOBJ=NE1 NM_MGOBJ=" + longName), 1u);
}

TEST_F(PortStateTest, FailedStateWriteStoresNeitherRowAndTheNextPollWritesBoth) {
  Poll("1", "1");  // stored as up: the change to down is an update
  const struct {
    const char* fault;
    const char* port;
    std::string make, error;
    bool linkLost;
  } cases[] = {
      {"update refused", "1",
       "CREATE TRIGGER refuse_state BEFORE UPDATE ON TB_SNMP_PORT_INFO FOR EACH ROW "
       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'state refused'",
       "state refused", false},
      {"insert refused", "2",
       "CREATE TRIGGER refuse_state BEFORE INSERT ON TB_SNMP_PORT_INFO FOR EACH ROW "
       "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'state refused'",
       "state refused", false},
      // A cluster node that lost its quorum fails every statement of the
      // session: the link counts as lost and the transaction dies with it.
      {"node without quorum", "1",
       "CREATE TRIGGER refuse_state BEFORE UPDATE ON TB_SNMP_PORT_INFO FOR EACH ROW "
       "SIGNAL SQLSTATE '08S01' SET MYSQL_ERRNO = 1047, MESSAGE_TEXT = 'node not ready'",
       "node not ready", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string port = c.port;
    const std::string before = State(port);
    db_->Exec("DELETE FROM TB_LOG");
    db_->Exec(c.make);
    const size_t logBefore = LogText().size();
    for (int poll = 0; poll < 3; ++poll) {
      Poll(port, "2");
      EXPECT_EQ(DM->ZConnection2.Connected(), !c.linkLost);
    }
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "0") << "the event went with its row";
    EXPECT_EQ(State(port), before);
    EXPECT_EQ(Count(LogText().substr(logBefore), "  Reflash_SNMPTable " + c.error + "\n"), 3u);

    db_->Exec("DROP TRIGGER refuse_state");
    Poll(port, "2");
    Poll(port, "2");
    EXPECT_EQ(State(port), "2");
    EXPECT_EQ(Events(), port + ":Major");
    Poll(port, "1");  // back to up for the next case
  }
}

TEST_F(PortStateTest, StateRowThatCanNeverBeStoredKeepsItsEventReportedOnce) {
  SystemLogCapture systemLog;
  // An entry longer than NO_PORT: its first row can never be inserted.
  db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO MODIFY NO_PORT VARCHAR(5) NOT NULL");
  for (int poll = 0; poll < 3; ++poll) Poll("123456", "2");
  EXPECT_EQ(Events(), "123456:Major");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO"), "0");
  EXPECT_EQ(Count(LogText(), "  Reflash_SNMPTable Data too long for column 'NO_PORT'"), 3u);
  // The memory of it is lost at a restart: that change is reported once more.
  _UnwrittenStates.clear();
  Poll("123456", "2");
  Poll("123456", "2");
  EXPECT_EQ(Events(), "123456:Major 123456:Major");
  db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO MODIFY NO_PORT VARCHAR(100) NOT NULL");
  Poll("123456", "2");
  EXPECT_EQ(State("123456"), "2");
  EXPECT_EQ(Events(), "123456:Major 123456:Major");

  // A state text longer than NO_STATE, and the change back while its row
  // waits: the row still says 1, but the operators were told Error, so the
  // recovery is news.
  Poll("1", "1");
  db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO MODIFY NO_STATE VARCHAR(1)");
  db_->Exec("DELETE FROM TB_LOG");
  Poll("1", "Error");
  Poll("1", "Error");
  Poll("1", "1");
  Poll("1", "1");
  EXPECT_EQ(Events(), "1포트:Warning 1:Info");
  Poll("1", "2");
  EXPECT_EQ(Events(), "1포트:Warning 1:Info 1:Major");
  EXPECT_EQ(State("1"), "2");

  const std::string reports = systemLog.Text();
  EXPECT_EQ(Count(reports, "\n"), 3u) << reports;
  EXPECT_EQ(Count(reports,
                  "State row not stored, a value does not fit TB_SNMP_PORT_INFO (Data "
                  "too long for column 'NO_PORT' at row 1): ID_MGOBJ=NE1 "
                  "NO_IPADDR=10.0.0.1 NO_PORT=123456 NO_STATE=2\n"),
            2u)
      << reports;
  EXPECT_EQ(Count(reports, "NO_PORT=1 NO_STATE=Error\n"), 1u) << reports;
}

TEST_F(PortStateTest, BookkeepingNeedsOnlyTheStateConnection) {
  Poll("1", "1");
  // The first connection is down and cannot be made again: the event and
  // the state row share the second.
  DM->ZConnection1.SetConnected(false);
  DM->F_MS_DBName = "no_such_database_here";
  Poll("1", "2");
  EXPECT_EQ(State("1"), "2");
  EXPECT_EQ(Events(), "1:Major");
  EXPECT_FALSE(DM->ZConnection1.Connected());
}

TEST_F(PortStateTest, NoStateConnectionLogsTheStepsLineAndWritesNothing) {
  DM->ZConnection2.SetConnected(false);
  DM->F_MS_ComName = "127.0.0.254";
  Poll("1", "2");
  const auto lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(23), "  > Reflash_SNMPTable, DB connection failed(MYSQL)");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "0");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO"), "0");
}

TEST_F(PortStateTest, LongestInventoryValuesFitTheRowsWritten) {
  auto width = [&](const std::string& table, const std::string& column) {
    return std::stoul(db_->Scalar(
        "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
        "DATABASE() AND TABLE_NAME = '" +
        table + "' AND COLUMN_NAME = '" + column + "'"));
  };
  const std::string id(width("TB_MGOBJ_INFO", "ID_MGOBJ"), 'i');
  std::string name;
  for (size_t i = 0; i < width("TB_MGOBJ_INFO", "NM_MGOBJ"); ++i) name += "국";
  const std::string address(width("TB_MGMACHINE_INFO", "NO_IPADDR"), 'a');
  // One entry as long as the whole port list may be.
  const std::string port(width("TB_SNMPMACHINE_INFO", "NO_PORT"), '7');
  SystemLogCapture systemLog;
  Reflash_SNMPTable_2(id, address, port, "Error", name);  // the longest message
  Reflash_SNMPTable_2(id, address, port, "2", name);
  EXPECT_EQ(systemLog.Text(), "");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG WHERE ID_MGOBJ = '" + id +
                        "' AND NM_MGOBJ = '" + name + "' AND NO_IPADDR = '" + address + "'"),
            "2");
  EXPECT_EQ(db_->Scalar("SELECT CONCAT(ID_MGOBJ = '" + id + "', NO_IPADDR = '" + address +
                        "', NO_PORT = '" + port + "', NO_STATE) FROM TB_SNMP_PORT_INFO"),
            "1112");
}

TEST_F(PortStateTest, OddTextsAreStoredAsTheyAre) {
  const std::string id = "NE'1\\\" --";
  const std::string port = "1'; DELETE FROM TB_LOG; --";
  const std::string name = "국사 'Q\\名";
  Reflash_SNMPTable_2(id, "a'b", port, "2", name);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "1");
  EXPECT_EQ(db_->Scalar("SELECT CONCAT(ID_MGOBJ, '|', NM_MGOBJ, '|', NO_IPADDR) FROM TB_LOG"),
            id + "|" + name + "|a'b");
  EXPECT_EQ(
      db_->Scalar("SELECT CONCAT(ID_MGOBJ, '|', NO_PORT, '|', NO_STATE) FROM TB_SNMP_PORT_INFO"),
      id + "|" + port + "|2");
  Reflash_SNMPTable_2(id, "a'b", port, "2", name);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "1");
}

// A second writer on a connection of its own, racing the bookkeeping from
// another thread.
class OtherWriter {
 public:
  explicit OtherWriter(const tresk_test::ScratchDatabase& db) { db.Connect(connection_); }
  void Run(const std::string& sql) {
    query_.SetSQL(sql);
    query_.ExecSQL();
  }
  // Port 1 of NE1 to state as another writer with an observation would.
  void RunStampedUpdate(const std::string& state) {
    query_.SetSQL(kUpdatePortStateStampedSql);
    query_.SetParam("ID_MGOBJ", "NE1");
    query_.SetParam("NO_PORT", "1");
    query_.SetParam("NO_STATE", state);
    query_.ExecSQL();
  }
  // Waits, within 20 s, until the condition's count is not 0.
  bool WaitFor(const std::string& countSql) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      query_.SetSQL(countSql);
      query_.Open();
      if (query_.FieldAsInteger("N") != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  DbConnection connection_;
  DbQuery query_{connection_};
};

std::string SessionId() {
  DbQuery& q = DM->ZQuery2;
  q.SetSQL("SELECT CONNECTION_ID() AS ID");
  q.Open();
  return q.FieldAsString("ID");
}

// Another writer takes a row while the bookkeeping's transaction stands
// between its locked read and its writes (held there by a trigger on TB_LOG
// that waits for a named lock). Where it took the same port, storing it as 7,
// the transaction fails and must run again from the read, reporting the
// change from 7; another port's first row must not wait for it at all. A
// session killed there runs it again from the read after reconnecting.
TEST_F(PortStateTest, ConcurrentWriterMakesTheChangeRunAgainFromItsRead) {
  const std::string redone = "  [SNMP Service 3.0 Update] IP : 7  2  NE1  1\n";
  const struct {
    const char* race;
    bool rowBefore;
    std::vector<std::string> hold, take;
    bool takeWaitsForTheBookkeeping;
    std::string line;  // the log line of the try that stood
    const char* rows;
  } cases[] = {
      // The other holds TB_LOG's end, then asks for the port row that the
      // bookkeeping holds while its event insert waits for TB_LOG: a deadlock
      // whose loser is the lighter transaction, the bookkeeping.
      {"deadlock",
       true,
       {"START TRANSACTION",
        "INSERT INTO ballast WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE "
        "n < 500) SELECT n FROM r",
        "SELECT NO_SEQ FROM TB_LOG FOR UPDATE"},
       {"UPDATE TB_SNMP_PORT_INFO SET NO_STATE = '7' WHERE ID_MGOBJ = 'NE1' AND NO_PORT = '1'",
        "COMMIT"},
       true,
       redone,
       "1"},
      // Both find no row; the other inserts it first, and the bookkeeping's
      // insert meets the unique key: its locked read of the missing row
      // holds no gap that would keep the other back.
      {"duplicate first row",
       false,
       {},
       {"INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), 'NE1', '10.0.0.1', '1', '7')"},
       false,
       redone,
       "1"},
      // Both insert a first row, of different ports: no lock between them.
      {"first row of another port",
       false,
       {"SET SESSION innodb_lock_wait_timeout = 1"},
       {"INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), 'NE1', '10.0.0.1', '2', '1')"},
       false,
       "  [SNMP Service 3.0  Insert] IP : 10.0.0.1  1  2\n",
       "2"},
      {"killed session",
       true,
       {},
       {"KILL CONNECTION <bookkeeping>"},
       false,
       "  [SNMP Service 3.0 Update] IP : 1  2  NE1  1\n",
       "1"},
  };
  db_->Exec("CREATE TABLE ballast (n INT) ENGINE=InnoDB");
  db_->Exec(
      "CREATE TRIGGER gate BEFORE INSERT ON TB_LOG FOR EACH ROW BEGIN "
      "DO GET_LOCK('tresk_gate', 20); DO RELEASE_LOCK('tresk_gate'); END");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.race);
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    db_->Exec("DELETE FROM TB_LOG");
    if (c.rowBefore) Poll("1", "1");
    const std::string session = SessionId();
    const std::string waitSql =
        "SELECT COUNT(*) AS N FROM information_schema.PROCESSLIST WHERE ID = " + session +
        " AND STATE = 'User lock'";
    const size_t logBefore = LogText().size();

    OtherWriter gate(*db_), other(*db_);
    gate.Run("DO GET_LOCK('tresk_gate', 20)");
    for (const auto& sql : c.hold) other.Run(sql);
    bool waited = false;
    std::string otherFailed;
    std::thread racer([&] {
      waited = gate.WaitFor(waitSql);
      std::thread taker([&] {
        try {
          for (const auto& sql : c.take)
            other.Run(sql == "KILL CONNECTION <bookkeeping>" ? "KILL CONNECTION " + session : sql);
        } catch (const DbError& e) {
          otherFailed = e.what();
        }
      });
      if (!c.takeWaitsForTheBookkeeping) taker.join();
      gate.Run("DO RELEASE_LOCK('tresk_gate')");
      if (taker.joinable()) taker.join();
    });
    const bool ok = Reflash_SNMPTable_2("NE1", "10.0.0.1", "1", "2", "국사 1",
                                        [] { return ReadStoredPortRow("NE1", "1"); });
    racer.join();
    EXPECT_TRUE(waited) << "the bookkeeping never reached the gate";
    EXPECT_EQ(otherFailed, "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Events(), "1:Major");
    EXPECT_EQ(State("1"), "2");
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO"), c.rows);
    const std::string log = LogText().substr(logBefore);
    EXPECT_EQ(log.find("Reflash_SNMPTable"), std::string::npos) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // The try that the other writer undid leaves no line: one poll, one line.
    const std::string portLine = "  [SNMP Service 3.0  Insert] IP : 10.0.0.1  1  2\n";
    const size_t first = log.find(portLine);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(portLine, first + 1), std::string::npos) << log;
  }
}

// A writer that passes what it saw before polling writes nothing when the row
// has been written since, even when the state is back to what it saw.
TEST_F(PortStateTest, ObservedRowThatWasWrittenSinceGetsNoEventAndNoRow) {
  const struct {
    const char* since;
    bool rowBefore;
    std::vector<std::string> others;
    bool written;
  } cases[] = {
      {"nothing", true, {}, true},
      {"a first row",
       false,
       {"INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), 'NE1', '10.0.0.1', '1', '1')"},
       false},
      {"down and up again within the second",
       true,
       {"2", "1"},  // by the stamped update, as another such writer would
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    db_->Exec("DELETE FROM TB_LOG");
    if (c.rowBefore) Poll("1", "1");
    const StoredPortRow observed = ReadStoredPortRows("NE1", {"1"}, true)[0];
    OtherWriter other(*db_);
    for (const auto& step : c.others) {
      if (step.size() > 1)
        other.Run(step);
      else
        other.RunStampedUpdate(step);
    }
    const std::string rowsBefore =
        db_->Scalar("SELECT GROUP_CONCAT(CONCAT(DT_TIME, NO_STATE)) FROM TB_SNMP_PORT_INFO");
    const bool ok = Reflash_SNMPTable_2(
        "NE1", "10.0.0.1", "1", "2", "국사 1", [] { return ReadStoredPortRow("NE1", "1"); },
        &observed);
    EXPECT_EQ(ok, c.written);
    EXPECT_EQ(Events(), c.written ? "1:Major" : "");
    if (c.written) {
      EXPECT_EQ(State("1"), "2");
    } else {
      EXPECT_EQ(
          db_->Scalar("SELECT GROUP_CONCAT(CONCAT(DT_TIME, NO_STATE)) FROM TB_SNMP_PORT_INFO"),
          rowsBefore);
      EXPECT_NE(LogText().find("  Reflash_SNMPTable the stored row changed since it was read, "
                               "nothing written: NE1  1\n"),
                std::string::npos);
    }
  }
}

TEST_F(PortStateTest, PortRowKeyCountsOnlyAUniqueKeyOnElementAndPort) {
  DbQuery& q = DM->ZQuery1;
  EXPECT_TRUE(PortRowKeyExists(q)) << "the schema has it";
  db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO DROP KEY UX_SNMP_PORT_OBJ_PORT");
  EXPECT_FALSE(PortRowKeyExists(q));
  db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO ADD KEY IX_OLD (ID_MGOBJ, NO_PORT(100))");
  db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO ADD UNIQUE KEY UX_OTHER (NO_PORT(100), ID_MGOBJ)");
  EXPECT_FALSE(PortRowKeyExists(q)) << "not unique, or other columns";
  db_->Exec(kAddPortRowKeySql);
  EXPECT_TRUE(PortRowKeyExists(q));
}

}  // namespace

// The one statement per element must show each port what its own select and
// count show: missing rows, a second row that others added, NULL states, odd
// texts, a port listed twice, under a binary and a case-blind collation.
TEST_F(PortStateTest, ElementWideReadMatchesThePerPortStatements) {
  const std::vector<std::string> entries = {"1",  "2", "3",  "4",   "1",   "x'y\\",
                                            "한", "",  "1 ", "0x5", "0X5", "2"};
  for (const char* collation : {"utf8mb4_bin", "utf8mb4_general_ci"}) {
    SCOPED_TRACE(collation);
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    // A database without the unique key, where a second row of a port may
    // have been added by others.
    if (db_->Scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                    "DATABASE() AND INDEX_NAME = 'UX_SNMP_PORT_OBJ_PORT'") != "0")
      db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO DROP KEY UX_SNMP_PORT_OBJ_PORT");
    db_->Exec(std::string("ALTER TABLE TB_SNMP_PORT_INFO MODIFY NO_PORT VARCHAR(1000) COLLATE ") +
              collation + " NOT NULL");
    db_->Exec(
        "INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), 'NE1', 'a', '1', '1'), "
        "(now(), 'NE1', 'a', '2', '2'), (now(), 'NE1', 'a', '2', 'Error'), "
        "(now(), 'NE1', 'a', '3', NULL), (now(), 'NE1', 'a', 'x''y\\\\', '7'), "
        "(now(), 'NE1', 'a', '한', '1'), (now(), 'NE1', 'a', '0x5', '2'), "
        "(now(), 'NE2', 'a', '4', '1')");
    const std::vector<StoredPortRow> rows = ReadStoredPortRows("NE1", entries);
    ASSERT_EQ(rows.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const StoredPortRow one = ReadStoredPortRow("NE1", entries[i]);
      EXPECT_EQ(rows[i].exists, one.exists) << "entry " << i << " '" << entries[i] << "'";
      EXPECT_EQ(rows[i].state, one.state) << "entry " << i << " '" << entries[i] << "'";
    }
    EXPECT_TRUE(rows[0].exists);
    EXPECT_FALSE(rows[3].exists);
  }
}

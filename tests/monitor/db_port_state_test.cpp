// Port state and event bookkeeping against the real database: the decision
// table end to end, and an event that could not be stored is not lost.
#include <gtest/gtest.h>

#include "monitor/port_state.h"
#include "tests/monitor/db_monitor_fixture.h"

namespace {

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
  Poll("1", "2");  // first sighting, down
  Poll("2", "2");  // change, down
  Poll("3", "1");  // first sighting without an event still gets its row
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "0");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE NO_PORT = '1'"), "0");
  EXPECT_EQ(State("2"), "1");
  EXPECT_EQ(State("3"), "1");
  EXPECT_NE(LogText().find("  > PING Service getMACAddressFromDB except=  "), std::string::npos);
  EXPECT_NE(LogText().find("events refused // " + std::string(kInsertEventSql)), std::string::npos);

  db_->Exec("DROP TRIGGER refuse_events");
  for (int poll = 0; poll < 3; ++poll) {
    Poll("1", "2");
    Poll("2", "2");
  }
  EXPECT_EQ(Events(), "1:Major 2:Major");
  EXPECT_EQ(State("1"), "2");
  EXPECT_EQ(State("2"), "2");
}

TEST_F(PortStateTest, StateWriteRefusedAfterItsEventWasStored) {
  Poll("1", "1");  // stored as up: the change to down is an update
  const struct {
    const char* statement;
    const char* port;
  } cases[] = {{"UPDATE", "1"}, {"INSERT", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    db_->Exec("DELETE FROM TB_LOG");
    db_->Exec(std::string("CREATE TRIGGER refuse_state BEFORE ") + c.statement +
              " ON TB_SNMP_PORT_INFO FOR EACH ROW "
              "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'state refused'");
    for (int poll = 0; poll < 3; ++poll) Poll(c.port, "2");
    EXPECT_NE(LogText().find("  Reflash_SNMPTable state refused\n"), std::string::npos);
    EXPECT_EQ(State(c.port), c.statement == std::string("UPDATE") ? "1" : "");
    db_->Exec("DROP TRIGGER refuse_state");
    Poll(c.port, "2");
    Poll(c.port, "2");
    EXPECT_EQ(State(c.port), "2");
    // The event goes first, and the state that would say it was reported
    // never arrived: every poll until the write succeeds reports it again.
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG WHERE CD_GRADE = 'Major'"), "4");
  }
}

TEST_F(PortStateTest, EventWithoutConnectionLeavesTheStateForTheNextPoll) {
  Poll("1", "1");
  // The first connection is down and cannot be made again: the state
  // connection still works, the event connection does not.
  const std::string host = DM->F_MS_ComName;
  DM->ZConnection1.SetConnected(false);
  DM->F_MS_DBName = "no_such_database_here";
  Poll("1", "2");
  EXPECT_EQ(State("1"), "1");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), "0");

  DM->Load_IniFiles();
  Poll("1", "2");
  Poll("1", "2");
  EXPECT_EQ(Events(), "1:Major");
  EXPECT_EQ(State("1"), "2");
  EXPECT_EQ(DM->F_MS_ComName, host);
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

}  // namespace

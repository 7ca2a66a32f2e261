// db/schema.sql against the statements that the service runs on it, taken
// from the service's own constants: every column they name exists, unqualified
// names are unambiguous, the parameters are the ones the callers bind, the
// state table takes an insert by position and the event table Korean text.
#include <gtest/gtest.h>

#include "db/database.h"
#include "monitor/device_list.h"
#include "monitor/poller_membership.h"
#include "monitor/port_list.h"
#include "monitor/port_state.h"
#include "monitor/stored_rows.h"
#include "service/Tresk_SNMP_ServicesUnit.h"
#include "tests/common/scratch_database.h"

namespace {

TEST(Schema, TakesTheServiceStatements) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  // The rows are given by position, without column names, so adding or moving a column in the
  // schema breaks these inserts. E2 is held back by its lower-case y and E3 by its empty address,
  // which leaves E1 alone in the device list.
  db.Exec(
      "INSERT INTO TB_MGOBJ_INFO VALUES ('E1', '동쪽 노드', 'P', 'Y', '0007'),"
      " ('E2', 'hidden', 'P', 'y', '0008'), ('E3', 'no address', 'P', 'Y', '0009')");
  db.Exec(
      "INSERT INTO TB_MGMACHINE_INFO VALUES ('E1', '127.0.0.1', '2018'),"
      " ('E2', '127.0.0.2', NULL), ('E3', '', NULL)");
  db.Exec(
      "INSERT INTO TB_SNMPMACHINE_INFO VALUES ('E1', 'public', '1,2', NULL, 'N'),"
      " ('E2', 'public', '1', 5, 'Y'), ('E3', 'public', '1', NULL, NULL)");
  // The first number is the polling cycle and the second the SNMP time limit. The device list
  // delivers the second as NO_SNMP_TIME_OUT beside the element's own columns.
  db.Exec("INSERT INTO tb_alarm_configuration_info VALUES (60, 1500)");

  DbConnection connection;
  db.Connect(connection);
  DbQuery query(connection);
  query.SetSQL(kDeviceListSql);
  query.Open();
  ASSERT_EQ(query.RecordCount(), 1) << "only the visible ('Y', not 'y') element with an address";
  EXPECT_EQ(query.FieldAsString("ID_MGOBJ"), "E1");
  EXPECT_EQ(query.FieldAsString("NM_MGOBJ"), "동쪽 노드");
  EXPECT_EQ(query.FieldAsString("NO_IPADDR"), "127.0.0.1");
  EXPECT_EQ(query.FieldAsString("NM_COMMUNITY"), "public");
  EXPECT_EQ(query.FieldAsString("NO_PORT"), "1,2");
  EXPECT_EQ(query.FieldAsString("FW_VERSION"), "2018");
  EXPECT_EQ(query.FieldAsString("FG_OID_VALUE"), "N");
  EXPECT_EQ(query.FieldAsInteger("NO_SNMP_TIME_OUT"), 1500);
  // E1 has NULL in this column, and a NULL integer reads as 0.
  EXPECT_EQ(query.FieldAsInteger("NO_OID_VALUE"), 0);

  query.SetSQL(kSelectCycleLengthSql);
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("NO_SNMP_CYCLE"), 60);

  query.SetSQL(kSelectPortListSql);
  query.SetParam("ID_MGOBJ", "E1");
  query.Open();
  EXPECT_EQ(query.FieldAsString("NO_PORT"), "1,2");

  query.SetSQL(kInsertPortStateSql);
  query.SetParam("ID_MGOBJ", "E1");
  query.SetParam("NO_IPADDR", "127.0.0.1");
  query.SetParam("NO_PORT", "1");
  // The state column has to take a word as well as a digit. The update that follows turns it into
  // 2, which is what the later reads expect.
  query.SetParam("NO_STATE", "Error");
  query.ExecSQL();
  query.SetSQL(kUpdatePortStateSql);
  query.SetParam("NO_PORT", "1");
  query.SetParam("NO_STATE", "2");
  query.SetParam("ID_MGOBJ", "E1");
  query.ExecSQL();
  // The change's locked read and the stamped update of writers with an
  // observation; the stamp only moves forward.
  query.SetSQL(LockPortRowsSql(1));
  // For a single row the port parameter has its plain name. With more rows the names come from
  // RowParam, as the test of several rows shows.
  query.SetParam("ID_MGOBJ", "E1");
  query.SetParam("NO_PORT", "1");
  query.Open();
  const std::string stamp = query.FieldAsString("DT_TIME");
  EXPECT_EQ(query.FieldAsString("NO_STATE"), "2");
  query.SetSQL(kUpdatePortStateStampedSql);
  query.SetParam("NO_PORT", "1");
  // The state is the one already stored, so the stamp is all that this update can change. It must
  // move forward even so.
  query.SetParam("NO_STATE", "2");
  query.SetParam("ID_MGOBJ", "E1");
  query.ExecSQL();
  // Both sides are text. Dates written with the year first and a fixed width sort as text in the
  // same order as in time, so a plain string comparison is enough.
  EXPECT_GT(db.Scalar("SELECT DT_TIME FROM TB_SNMP_PORT_INFO"), stamp);
  query.SetSQL(kCountPortStateSql);
  query.SetParam("ID_MGOBJ", "E1");
  query.SetParam("NO_PORT", "1");
  query.Open();
  // One insert and two updates must still leave one row. A count of 2 would mean that an update
  // had added one.
  EXPECT_EQ(query.FieldAsInteger("NO_COUNT"), 1);
  query.SetSQL(kSelectPortStateSql);
  query.SetParam("ID_MGOBJ", "E1");
  query.SetParam("NO_PORT", "1");
  query.Open();
  EXPECT_EQ(query.FieldAsString("NO_STATE"), "2");
  // CONCAT gives NULL as soon as one of its parts is NULL, so this single comparison also shows
  // that no column was left unset. The 1 at the end stands for a stamp that is present.
  EXPECT_EQ(db.Scalar("SELECT CONCAT(ID_MGOBJ, '|', NO_IPADDR, '|', NO_PORT, '|', NO_STATE, '|', "
                      "DT_TIME IS NOT NULL) FROM TB_SNMP_PORT_INFO"),
            "E1|127.0.0.1|1|2|1");

  const std::string message = "[정상 --> 장애] 1포트 SNMP 조회 실패.";
  query.SetSQL(kInsertEventSql);
  query.SetParam("ID_MGOBJ", "E1");
  query.SetParam("NM_MGOBJ", "동쪽 노드");
  query.SetParam("NO_IPADDR", "127.0.0.1");
  query.SetParam("CD_GRADE", "Warning");
  query.SetParam("MESSAGE", message);
  query.ExecSQL();
  EXPECT_EQ(db.Scalar("SELECT CONCAT(ID_MGOBJ, '|', NM_MGOBJ, '|', NO_IPADDR, '|', CD_GRADE) "
                      "FROM TB_LOG"),
            "E1|동쪽 노드|127.0.0.1|Warning");
  EXPECT_EQ(db.Scalar("SELECT MESSAGE FROM TB_LOG"), message);
  EXPECT_EQ(db.Scalar("SELECT DT_DATE IS NOT NULL FROM TB_LOG"), "1");
}

// The pollers table's statements in a member's order: first beat, its start
// read back, poll start, the group's view, poll end, a clean stop.
TEST(Schema, TakesThePollersTableStatements) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  DbConnection connection;
  db.Connect(connection);
  DbQuery query(connection);
  query.SetSQL(kPollerTableExistsSql);
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("N"), 1);

  query.SetSQL(kPollerBeatSql);
  // SetParam refuses a name that the statement lacks, and ExecSQL a parameter without a value, so
  // this list has to match the statement's parameters exactly. Only the first entry spells out
  // std::pair; the braced ones after it take its type.
  for (const auto& [name, value] : {std::pair{"ID_MEMBER", "m1"},
                                    {"NM_GROUP", "g1"},
                                    {"NO_PART", ""},
                                    {"NO_PARTS", ""},
                                    {"NM_HOST", "host"},
                                    {"FIRST", "1"},
                                    {"START", ""},
                                    {"NM_VERSION", "1.0"}})
    query.SetParam(name, value);
  query.ExecSQL();
  query.SetSQL(kPollerStartSql);
  query.SetParam("ID_MEMBER", "m1");
  query.Open();
  // The first beat was sent with an empty START, so this time was filled in by the statement
  // itself. Reading it back is how a member learns it.
  EXPECT_FALSE(query.FieldAsString("DT_PROCESS_START").empty());

  query.SetSQL(kPollerPollStartSql);
  query.SetParam("ID_MEMBER", "m1");
  query.ExecSQL();
  query.SetSQL(kPollerPollEndSql);
  for (const auto& [name, value] : {std::pair{"POLLED", "1"},
                                    {"NO_ELEMENTS", "3"},
                                    {"NO_PORTS", "8"},
                                    {"NO_FAILED", "0"},
                                    {"DS_HEALTH", "ok"},
                                    {"ID_MEMBER", "m1"}})
    query.SetParam(name, value);
  query.ExecSQL();

  query.SetSQL(kLivePollersSql);
  query.SetParam("SPAN", "20");
  query.SetParam("FAILOVER", "10");
  query.Open();
  ASSERT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldAsString("ID_MEMBER"), "m1");
  // The poll that has just ended must already count towards the member, although it has sent only
  // its first beat so far.
  EXPECT_EQ(query.FieldAsString("POLLING"), "1");
  query.SetSQL(kPollersKeepingUpSql);
  for (const auto& [name, value] : {std::pair{"NM_GROUP", "g1"},
                                    {"ID_MEMBER", "m2"},
                                    {"FAILOVER", "10"},
                                    {"SPAN", "20"},
                                    {"REACH", "1"}})
    query.SetParam(name, value);
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("N"), 1) << "m1 polled all of its ports";

  query.SetSQL(kPollerLeaveSql);
  query.SetParam("ID_MEMBER", "m1");
  query.ExecSQL();
  query.SetSQL(kLivePollersSql);
  query.SetParam("SPAN", "20");
  query.SetParam("FAILOVER", "10");
  query.Open();
  // Nothing waits here for the 10 seconds of failover to pass. A member that leaves properly must
  // be gone at once, unlike one that just stops beating.
  EXPECT_EQ(query.RecordCount(), 0) << "a clean stop leaves the live set";
}

// The statements that the writer and the reads build for several rows, at
// one row (which must be the one-row statement), two, and a full read ahead.
TEST(Schema, TakesTheStatementsOfSeveralRows) {
  TRESK_REQUIRE_DB();
  EXPECT_EQ(InsertPortStatesSql(1), kInsertPortStateSql);
  EXPECT_EQ(InsertEventsSql(1), kInsertEventSql);
  for (const size_t rows : {size_t{1}, size_t{2}, kElementsPerRead}) {
    SCOPED_TRACE(rows);
    // A new database for each round, so that the counts below start from zero and equal the number
    // of rows of this round.
    tresk_test::ScratchDatabase db;
    DbConnection connection;
    db.Connect(connection);
    DbQuery query(connection);
    // Port names hold a Korean word and a blank, which shows that the statements treat a port as
    // text and do not expect a number.
    auto port = [](size_t i) { return "포트 " + std::to_string(i); };
    auto id = [](size_t i) { return "E" + std::to_string(i); };

    query.SetSQL(InsertPortStatesSql(rows));
    for (size_t i = 0; i < rows; ++i) {
      // RowParam names the parameter of one row. For row 0 that is the plain name, since the
      // statement for one row must equal the one-row constant. All rows belong to E1 and differ
      // only in their port.
      query.SetParam(RowParam("ID_MGOBJ", i), "E1");
      query.SetParam(RowParam("NO_IPADDR", i), "127.0.0.1");
      query.SetParam(RowParam("NO_PORT", i), port(i));
      query.SetParam(RowParam("NO_STATE", i), "2");
    }
    query.ExecSQL();
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = 'E1' AND "
                        "NO_STATE = '2' AND DT_TIME IS NOT NULL"),
              std::to_string(rows));

    query.SetSQL(InsertEventsSql(rows));
    for (size_t i = 0; i < rows; ++i) {
      // Here every event gets an element of its own, E0, E1 and so on. The DISTINCT count below
      // would come out too low if one row's values were used for another.
      query.SetParam(RowParam("ID_MGOBJ", i), id(i));
      query.SetParam(RowParam("NM_MGOBJ", i), "동쪽 노드");
      query.SetParam(RowParam("NO_IPADDR", i), "127.0.0.1");
      query.SetParam(RowParam("CD_GRADE", i), "Major");
      query.SetParam(RowParam("MESSAGE", i), "[정상 --> 장애] " + port(i));
    }
    query.ExecSQL();
    EXPECT_EQ(db.Scalar("SELECT COUNT(DISTINCT ID_MGOBJ) FROM TB_LOG WHERE DT_DATE IS NOT NULL"),
              std::to_string(rows));

    query.SetSQL(LockPortRowsSql(rows));
    // The element is bound once for the whole statement and the ports once per row, so one call
    // locks rows of a single element only.
    query.SetParam("ID_MGOBJ", "E1");
    for (size_t i = 0; i < rows; ++i) query.SetParam(RowParam("NO_PORT", i), port(i));
    query.Open();
    EXPECT_EQ(query.RecordCount(), static_cast<int>(rows));
    EXPECT_EQ(query.FieldAsString("ID_MGOBJ"), "E1");
    EXPECT_NE(query.FieldAsString("DT_TIME"), "");

    for (const bool withStamp : {false, true}) {
      query.SetSQL(StoredPortRowsSql(rows, withStamp));
      query.SetParam("ID_MGOBJ", "E1");
      // This statement names its ports P0, P1 and so on, not in the way RowParam does. The names
      // must follow the builder if either is changed.
      for (size_t i = 0; i < rows; ++i) query.SetParam("P" + std::to_string(i), port(i));
      query.Open();
      EXPECT_EQ(query.RecordCount(), static_cast<int>(rows));
      EXPECT_EQ(query.FieldAsString("NO_STATE"), "2");
      // Each port was inserted once, so the count that comes with every row is 1, however many
      // ports were asked for.
      EXPECT_EQ(query.FieldAsInteger("NO_COUNT"), 1);
      if (withStamp) {
        EXPECT_NE(query.FieldAsString("DT_TIME"), "");
      }
    }

    // Only E1 gets a port list, just as only E1 has stored port rows. Any other id in the reads
    // below therefore adds nothing to the result.
    db.Exec("INSERT INTO TB_SNMPMACHINE_INFO VALUES ('E1', 'public', '1,2', NULL, 'N')");
    const struct {
      const char* from;
      int rowsOfE1;
    } ahead[] = {{kPortListsAheadFrom, 1},
                 {kStoredRowsAheadFrom, static_cast<int>(rows)},
                 {kStoredRowsAheadStampedFrom, static_cast<int>(rows)}};
    for (const auto& read : ahead) {
      SCOPED_TRACE(read.from);
      query.SetSQL(ByIdsSql(read.from, rows));
      for (size_t i = 0; i < rows; ++i) query.SetParam("I" + std::to_string(i), id(i));
      query.Open();
      // E1 is among the ids from two rows on; with one, E0 has no rows.
      EXPECT_EQ(query.RecordCount(), rows > 1 ? read.rowsOfE1 : 0);
      if (rows > 1) {
        EXPECT_EQ(query.FieldAsString("ID_MGOBJ"), "E1");
        EXPECT_NE(query.FieldAsString("NO_PORT"), "");
      }
    }

    EXPECT_TRUE(PortRowKeyExists(query));
  }
}

}  // namespace

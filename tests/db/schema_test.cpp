// db/schema.sql against the statements that the service runs on it: every
// column they name exists, unqualified names are unambiguous, the state table
// takes an insert by position and the event table takes Korean text.
#include <gtest/gtest.h>

#include "db/database.h"
#include "tests/common/scratch_database.h"

namespace {

const char kDeviceList[] =
    " SELECT A.ID_MGOBJ,A.NM_MGOBJ, A.ID_PARENT, B.NO_IPADDR, C.NM_COMMUNITY, C.NO_PORT, "
    "FW_VERSION, NO_OID_VALUE, FG_OID_VALUE, NO_SNMP_TIME_OUT          FROM TB_MGOBJ_INFO A, "
    "TB_MGMACHINE_INFO B, TB_SNMPMACHINE_INFO C,  tb_alarm_configuration_info d                "
    "WHERE                                                                               "
    "A.ID_MGOBJ = B.ID_MGOBJ                                                    AND A.ID_MGOBJ "
    "= C.ID_MGOBJ                                                AND A.FG_VISIBLE = 'Y'        "
    "                                           AND A.CD_OBJKIND IN ('0008','0007','0009')     "
    "                      AND B.NO_IPADDR IS NOT NULL                                         "
    "       AND B.NO_IPADDR <> ''                                          ";

TEST(Schema, TakesTheServiceStatements) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  db.Exec(
      "INSERT INTO TB_MGOBJ_INFO VALUES ('E1', '동쪽 노드', 'P', 'Y', '0007'),"
      " ('E2', 'hidden', 'P', 'y', '0008'), ('E3', 'no address', 'P', 'Y', '0009')");
  db.Exec(
      "INSERT INTO TB_MGMACHINE_INFO VALUES ('E1', '127.0.0.1', '2018'),"
      " ('E2', '127.0.0.2', NULL), ('E3', '', NULL)");
  db.Exec(
      "INSERT INTO TB_SNMPMACHINE_INFO VALUES ('E1', 'public', '1,2', NULL, 'N'),"
      " ('E2', 'public', '1', 5, 'Y'), ('E3', 'public', '1', NULL, NULL)");
  db.Exec("INSERT INTO tb_alarm_configuration_info VALUES (60, 1500)");

  DbConnection connection;
  db.Connect(connection);
  DbQuery query(connection);
  query.SetSQL(kDeviceList);
  query.Open();
  ASSERT_EQ(query.RecordCount(), 1) << "only the visible ('Y', not 'y') element with an address";
  EXPECT_EQ(query.FieldAsString("NM_MGOBJ"), "동쪽 노드");
  EXPECT_EQ(query.FieldAsInteger("NO_SNMP_TIME_OUT"), 1500);
  EXPECT_EQ(query.FieldAsInteger("NO_OID_VALUE"), 0);

  query.SetSQL(" SELECT NO_SNMP_CYCLE                       FROM tb_alarm_configuration_info  ");
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("NO_SNMP_CYCLE"), 60);

  query.SetSQL("INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), :id, :ip, :port, :state)");
  query.SetParam("id", "E1");
  query.SetParam("ip", "127.0.0.1");
  query.SetParam("port", "1");
  query.SetParam("state", "Error");
  query.ExecSQL();
  query.SetSQL(
      "UPDATE TB_SNMP_PORT_INFO SET DT_TIME = NOW(), NO_PORT = :port, NO_STATE = :state"
      " WHERE ID_MGOBJ = :id AND NO_PORT = :port");
  query.SetParam("id", "E1");
  query.SetParam("port", "1");
  query.SetParam("state", "2");
  query.ExecSQL();
  query.SetSQL(
      "SELECT COUNT(ID_MGOBJ) as NO_COUNT FROM TB_SNMP_PORT_INFO"
      " WHERE ID_MGOBJ = :id AND NO_PORT = :port");
  query.SetParam("id", "E1");
  query.SetParam("port", "1");
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("NO_COUNT"), 1);
  EXPECT_EQ(db.Scalar("SELECT NO_STATE FROM TB_SNMP_PORT_INFO"), "2");

  const std::string message = "[정상 --> 장애] 1포트 SNMP 조회 실패.";
  query.SetSQL(
      "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE)"
      " VALUES (now(), :id, :name, :ip, :grade, :message)");
  query.SetParam("id", "E1");
  query.SetParam("name", "동쪽 노드");
  query.SetParam("ip", "127.0.0.1");
  query.SetParam("grade", "Warning");
  query.SetParam("message", message);
  query.ExecSQL();
  EXPECT_EQ(db.Scalar("SELECT MESSAGE FROM TB_LOG"), message);
  EXPECT_EQ(db.Scalar("SELECT DT_DATE IS NOT NULL FROM TB_LOG"), "1");
}

}  // namespace

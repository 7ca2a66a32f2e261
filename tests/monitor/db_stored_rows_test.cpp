// The rule that gives rows back to their keys, held against the real server
// under a binary and a case- and accent-folding collation: wherever the
// server takes two entries for one row, the rule is not sure they differ,
// and the bookkeeping reads the second one after the first one's write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/element_bookkeeping.h"
#include "monitor/loaded_devices.h"
#include "monitor/stored_rows.h"
#include "tests/monitor/db_monitor_fixture.h"

namespace {

class StoredRowsTest : public MonitorDbTest {
 protected:
  // Whether the server, comparing NO_PORT, takes a and b for one row.
  bool ServerTakesForOne(const std::string& a, const std::string& b) {
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    db_->Exec("INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), 'NE1', 'a', '" + a + "', '1')");
    return db_->Scalar(
               "SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = 'NE1' AND "
               "NO_PORT = '" +
               b + "'") != "0";
  }
};

TEST_F(StoredRowsTest, RuleIsNeverLessCarefulThanTheServersCollation) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"1", "1"},   {"x1", "X1"},       {"2", "2 "},        {"e", "é"},
      {"E", "é"},   {"1-1", "1‑1"},     {"Å", "å"},         {"ss", "ß"},
      {"a", "b"},   {"1", "01"},        {"포트1", "포트1"}, {"포트1", "포트2"},
      {"1", "1\t"}, {"1", "1\xC2\xA0"}, {"ǆ", "dž"},        {"ｘ", "x"},
  };
  TSNMPPortInfo device;
  device.id_mgobj = "NE1";
  device.no_ipaddr = "10.0.0.1";
  device.nm_mgobj = "국사 1";
  device.no_port = "1";
  for (const char* collation : {"utf8mb4_bin", "utf8mb4_general_ci"}) {
    SCOPED_TRACE(collation);
    // Without the unique key a stale reading would add a second row rather
    // than fail on the key and be read again.
    if (db_->Scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                    "DATABASE() AND INDEX_NAME = 'UX_SNMP_PORT_OBJ_PORT'") != "0")
      db_->Exec("ALTER TABLE TB_SNMP_PORT_INFO DROP KEY UX_SNMP_PORT_OBJ_PORT");
    db_->Exec(std::string("ALTER TABLE TB_SNMP_PORT_INFO MODIFY NO_PORT VARCHAR(1000) COLLATE ") +
              collation + " NOT NULL");
    for (const auto& [a, b] : pairs) {
      SCOPED_TRACE("'" + a + "' and '" + b + "'");
      const bool one = ServerTakesForOne(a, b);
      EXPECT_TRUE(!one || MaySameKey(a, b)) << "taken for one row, but different for sure";
      const auto match = MatchRowsToKeys({b}, {a}).front();
      EXPECT_TRUE(!match || match->empty() || a == b) << "only equal octets settle a match";
      EXPECT_TRUE(!match || !match->empty() || !one) << "settled as different, but the same";

      // The element's bookkeeping: a down, then b up. Taken for one row, b
      // finds a's write and recovers it; else it is a first sighting.
      db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
      db_->Exec("DELETE FROM TB_LOG");
      _SNMPPortInfo = {device};
      const std::vector<std::string> entries = {a, b}, states = {"2", "1"};
      StoredRowsAhead rows(false, kElementsPerRead);
      BookkeepElement({_SNMPPortInfo[0], 0, entries, states, nullptr}, rows);
      EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO"), one ? "1" : "2");
      EXPECT_EQ(db_->Scalar("SELECT GROUP_CONCAT(CD_GRADE ORDER BY NO_SEQ) FROM TB_LOG"),
                one ? "Major,Info" : "Major");
    }
  }
}

}  // namespace

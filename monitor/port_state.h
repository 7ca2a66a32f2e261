// State and event bookkeeping of one polled port: compares the new state with
// the stored one, writes the graded event and keeps TB_SNMP_PORT_INFO current.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/database.h"

inline constexpr char kSelectPortStateSql[] =
    "SELECT NO_STATE FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = :NO_PORT";
inline constexpr char kCountPortStateSql[] =
    "SELECT COUNT(ID_MGOBJ) AS NO_COUNT FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND "
    "NO_PORT = :NO_PORT";
inline constexpr char kInsertPortStateSql[] =
    "INSERT INTO TB_SNMP_PORT_INFO VALUES (now(), :ID_MGOBJ, :NO_IPADDR, :NO_PORT, :NO_STATE)";
inline constexpr char kUpdatePortStateSql[] =
    "UPDATE TB_SNMP_PORT_INFO SET DT_TIME = NOW(), NO_PORT = :NO_PORT, NO_STATE = :NO_STATE "
    "WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = :NO_PORT";
inline constexpr char kInsertEventSql[] =
    "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE) "
    "VALUES (now(), :ID_MGOBJ, :NM_MGOBJ, :NO_IPADDR, :CD_GRADE, :MESSAGE)";

inline constexpr char kLockPortStateSql[] =
    "SELECT NO_STATE, DT_TIME FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = "
    ":NO_PORT FOR UPDATE";
// For writers that pass an observation: DT_TIME moves forward on every write,
// also twice within one second, so a row written in between never shows the
// stamp it had when it was observed.
inline constexpr char kUpdatePortStateStampedSql[] =
    "UPDATE TB_SNMP_PORT_INFO SET DT_TIME = GREATEST(NOW(), COALESCE(DT_TIME + INTERVAL 1 SECOND, "
    "NOW())), NO_PORT = :NO_PORT, NO_STATE = :NO_STATE WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = "
    ":NO_PORT";

// The unique key on element and port that makes a concurrent first insert of
// the same port fail instead of adding a second row. NO_PORT takes a prefix,
// as wide as the key length allows, since a whole entry would exceed it.
inline constexpr char kAddPortRowKeySql[] =
    "ALTER TABLE TB_SNMP_PORT_INFO ADD UNIQUE KEY UX_SNMP_PORT_OBJ_PORT (ID_MGOBJ, NO_PORT(700))";
inline constexpr char kCountPortRowKeysSql[] =
    "SELECT COUNT(*) AS NO_COUNT FROM (SELECT INDEX_NAME FROM information_schema.STATISTICS "
    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'TB_SNMP_PORT_INFO' AND NON_UNIQUE = 0 "
    "GROUP BY INDEX_NAME HAVING GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) = "
    "'ID_MGOBJ,NO_PORT') AS K";
// Whether TB_SNMP_PORT_INFO has a unique key on exactly (ID_MGOBJ, NO_PORT);
// without it, writers on several hosts may each insert a first row of the
// same port (kAddPortRowKeySql adds it). Throws on a failed statement.
[[nodiscard]] bool PortRowKeyExists(DbQuery& query);

// Never throws; every failure ends in a log line and the poll goes on.
// The event and the state row of one change are written in one transaction
// on the second connection, so they are stored together or not at all; a
// change that could not be stored is found again by a later poll. A row that
// can never be stored because a value does not fit its column is named in the
// system log and the other row is stored without it (see
// monitor/unwritten_states.h).
void Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ);

// What TB_SNMP_PORT_INFO holds for one element and port.
struct StoredPortRow {
  bool exists = false;  // at least one row
  std::string state;    // NO_STATE of the first row, "" when none
  // DT_TIME of that row as the server writes it; read only where asked for
  // (an observation, see below), "" otherwise.
  std::string stamp;
};
using StoredPortRowSource = std::function<StoredPortRow()>;

// The same bookkeeping with the stored row taken from readStored, which runs
// after the connection check, where the per-port statements would. It decides
// whether anything is to be written; if so, the transaction reads the row
// again under a lock and decides from that reading. A failed statement of it
// that a concurrent writer caused (deadlock, certification conflict, a
// duplicate first row) runs the transaction again from its read, a few times
// at most; a lost link does not: the next poll reads again.
//
// observed, when given, is the row as read before the state was polled (with
// its stamp): if the locked reading differs from it in any way, another
// writer has been at the row since, and nothing is written, neither event
// nor row. Without it, the locked reading decides alone.
//
// False when an error ended it (and was logged) or the row was found changed,
// so that what readStored read earlier is no longer to be trusted.
bool Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ, const StoredPortRowSource& readStored,
                         const StoredPortRow* observed = nullptr);

// The stored row by the two per-port statements (select, then count).
// Throws on a failed statement.
StoredPortRow ReadStoredPortRow(const std::string& strMGOBJ, const std::string& strNoPort);

// The stored rows of all listed ports of an element in one statement, in list
// order: for each, the same select and count as ReadStoredPortRow, and with
// withStamp the row's DT_TIME too (an observation for the bookkeeping).
// Connection must be up; throws on a failed statement.
std::vector<StoredPortRow> ReadStoredPortRows(const std::string& strMGOBJ,
                                              const std::vector<std::string>& ports,
                                              bool withStamp = false);
// Its statement text, parameters :ID_MGOBJ and :P0 ... :P<portCount-1>.
std::string StoredPortRowsSql(size_t portCount, bool withStamp = false);

// Stored state of the element and port, "" when none. Throws on a failed select.
std::string getSNMPPortInfo(const std::string& strIdmgobj, const std::string& strNoport);

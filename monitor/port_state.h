// State and event bookkeeping of one polled port: compares the new state with
// the stored one, writes the graded event and keeps TB_SNMP_PORT_INFO current.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

// Never throws; every failure ends in a log line and the poll goes on.
// The stored state only moves once the event it calls for is written, so an
// event that could not be stored is found and written again by a later poll.
// A state write that fails after its event was stored is retried by the next
// polls without a second event (see monitor/unwritten_states.h).
void Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ);

// What TB_SNMP_PORT_INFO holds for one element and port.
struct StoredPortRow {
  bool exists = false;  // at least one row
  std::string state;    // NO_STATE of the first row, "" when none
};
using StoredPortRowSource = std::function<StoredPortRow()>;

// The same bookkeeping with the stored row taken from readStored, which runs
// after the connection check, where the per-port statements would. False when
// an error ended it (and was logged), so that what readStored read earlier is
// no longer to be trusted.
bool Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ, const StoredPortRowSource& readStored);

// The stored row by the two per-port statements (select, then count).
// Throws on a failed statement.
StoredPortRow ReadStoredPortRow(const std::string& strMGOBJ, const std::string& strNoPort);

// The stored rows of all listed ports of an element in one statement, in list
// order: for each, the same select and count as ReadStoredPortRow. Connection
// must be up; throws on a failed statement.
std::vector<StoredPortRow> ReadStoredPortRows(const std::string& strMGOBJ,
                                              const std::vector<std::string>& ports);
// Its statement text, parameters :ID_MGOBJ and :P0 ... :P<portCount-1>.
std::string StoredPortRowsSql(size_t portCount);

// Stored state of the element and port, "" when none. Throws on a failed select.
std::string getSNMPPortInfo(const std::string& strIdmgobj, const std::string& strNoport);

// Writes one event row. True when it was stored, or when its values can
// never fit TB_LOG and it was named in the system log instead; false when it
// may be stored later. A failure names the event in the log file. Never throws.
bool InsertLog(const std::string& id_mgobj, const std::string& strNoPort,
               const std::string& strNMMGOBJ, const std::string& strIP,
               const std::string& strNoState, const std::string& cd_grade);

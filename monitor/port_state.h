// State and event bookkeeping of one polled port: compares the new state with
// the stored one, writes the graded event and keeps TB_SNMP_PORT_INFO current.
#pragma once

#include <string>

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

// Stored state of the element and port, "" when none. Throws on a failed select.
std::string getSNMPPortInfo(const std::string& strIdmgobj, const std::string& strNoport);

// Writes one event row. True when it was stored, or when its values can
// never fit TB_LOG and it was named in the system log instead; false when it
// may be stored later. A failure names the event in the log file. Never throws.
bool InsertLog(const std::string& id_mgobj, const std::string& strNoPort,
               const std::string& strNMMGOBJ, const std::string& strIP,
               const std::string& strNoState, const std::string& cd_grade);

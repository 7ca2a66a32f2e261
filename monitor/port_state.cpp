// Port state and event bookkeeping on the database: stored-state select and
// count on the second connection (per port, or per element in one statement),
// the event insert on the first.
#include "monitor/port_state.h"

#include <exception>
#include <string>
#include <utility>

#include "db/data_error.h"
#include "db/myDM.h"
#include "monitor/lost_events.h"
#include "monitor/monitor_log.h"
#include "monitor/port_event.h"
#include "monitor/unwritten_states.h"

namespace {

// Both reads of a port's stored row select by device and port on the second pair.
DbQuery& OpenPortRowSelect(const char* sql, const std::string& id, const std::string& port) {
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(sql);
  q.SetParam("ID_MGOBJ", id);
  q.SetParam("NO_PORT", port);
  q.Open();
  return q;
}

}  // namespace

std::string getSNMPPortInfo(const std::string& strIdmgobj, const std::string& strNoport) {
  if (!DM->SecondConnectionReady()) {
    LogReflashDbConnectionFailed();
    return "";
  }
  return OpenPortRowSelect(kSelectPortStateSql, strIdmgobj, strNoport).FieldAsString("NO_STATE");
}

bool InsertLog(const std::string& id_mgobj, const std::string& strNoPort,
               const std::string& strNMMGOBJ, const std::string& strIP,
               const std::string& strNoState, const std::string& cd_grade) {
  DbQuery& q = DM->ZQuery1;
  EventRow row{id_mgobj, strNMMGOBJ, strIP, strNoPort, cd_grade, ""};
  try {
    if (!DM->ZConnection1.Connected() && !DM->Init_DM_CS()) return false;
    row.message = EventMessage(strNoPort, strNoState);
    q.Close();
    q.SetSQL(kInsertEventSql);
    q.SetParam("ID_MGOBJ", row.id_mgobj);
    q.SetParam("NM_MGOBJ", row.nm_mgobj);
    q.SetParam("NO_IPADDR", row.no_ipaddr);
    q.SetParam("CD_GRADE", row.cd_grade);
    q.SetParam("MESSAGE", row.message);
    q.ExecSQL();
    ReportEventStored();
    return true;
  } catch (const std::exception& e) {
    MonitorLog(std::string("  ") + "> PING Service getMACAddressFromDB except=  " + e.what() +
               " // " + q.SQL() + " // " + EventRowText(row));
    // Values that do not fit would hold the port's state back for ever:
    // the event is named in the system log instead and the state moves on.
    // Anything else (a refusing table, a lost connection) may pass later.
    const auto* dbError = dynamic_cast<const DbError*>(&e);
    if (dbError != nullptr && DM->ZConnection1.Connected() && IsDataError(*dbError)) {
      ReportEventNeverStorable(row, e.what());
      return true;
    }
    ReportEventNotStored(row, e.what());
    return false;
  }
}

StoredPortRow ReadStoredPortRow(const std::string& strMGOBJ, const std::string& strNoPort) {
  StoredPortRow row;
  row.state = getSNMPPortInfo(strMGOBJ, strNoPort);
  row.exists =
      OpenPortRowSelect(kCountPortStateSql, strMGOBJ, strNoPort).FieldAsInteger("NO_COUNT") >= 1;
  return row;
}

std::string StoredPortRowsSql(size_t portCount) {
  // One row per listed port, each with the select and the count that the
  // port on its own would run, so the server compares the texts as it would
  // there (collation and all).
  std::string sql;
  for (size_t i = 0; i < portCount; ++i) {
    const std::string port = ":P" + std::to_string(i);
    if (i > 0) sql += " UNION ALL ";
    sql += "SELECT " + std::to_string(i) +
           " AS NO_SEQ, (SELECT NO_STATE FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND "
           "NO_PORT = " +
           port +
           " LIMIT 1) AS NO_STATE, (SELECT COUNT(ID_MGOBJ) FROM TB_SNMP_PORT_INFO WHERE "
           "ID_MGOBJ = :ID_MGOBJ AND NO_PORT = " +
           port + ") AS NO_COUNT";
  }
  return sql;
}

std::vector<StoredPortRow> ReadStoredPortRows(const std::string& strMGOBJ,
                                              const std::vector<std::string>& ports) {
  std::vector<StoredPortRow> rows(ports.size());
  if (ports.empty()) return rows;
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(StoredPortRowsSql(ports.size()));
  q.SetParam("ID_MGOBJ", strMGOBJ);
  for (size_t i = 0; i < ports.size(); ++i) {
    std::string name = "P";
    name += std::to_string(i);
    q.SetParam(name, ports[i]);
  }
  q.Open();
  for (; !q.Eof(); q.Next()) {
    const auto seq = static_cast<size_t>(q.FieldAsInteger("NO_SEQ"));
    if (seq >= rows.size()) continue;
    rows[seq].state = q.FieldAsString("NO_STATE");
    rows[seq].exists = q.FieldAsInteger("NO_COUNT") >= 1;
  }
  q.Close();
  return rows;
}

void Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ) {
  Reflash_SNMPTable_2(strMGOBJ, strIP, strNoPort, strNostate, strNMMGOBJ,
                      [&] { return ReadStoredPortRow(strMGOBJ, strNoPort); });
}

bool Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ, const StoredPortRowSource& readStored) {
  try {
    if (!DM->SecondConnectionReady()) {
      LogReflashDbConnectionFailed();
      return true;
    }
    const StoredPortRow storedRow = readStored();
    const std::string& stored = storedRow.state;
    const bool rowExists = storedRow.exists;
    DbQuery& q = DM->ZQuery2;

    // The statement follows what the database holds; the event follows what
    // the operators were told, which differs only while a reported change
    // still waits for its state row.
    const auto key = std::make_pair(strMGOBJ, strNoPort);
    auto unwritten = _UnwrittenStates.find(key);
    if (unwritten != _UnwrittenStates.end() &&
        (unwritten->second.rowExisted != rowExists || unwritten->second.stored != stored)) {
      // The row changed by other hands: what it holds now is what counts.
      _UnwrittenStates.erase(unwritten);
      unwritten = _UnwrittenStates.end();
    }
    const bool waiting = unwritten != _UnwrittenStates.end();
    const PortDecision decision = DecidePortChange(rowExists, stored, strNostate);
    const std::string grade =
        waiting ? DecidePortChange(true, unwritten->second.reported, strNostate).grade
                : decision.grade;

    // The event goes first; if it could not be stored, the state row stays
    // where it was so that the next poll sees the same change and retries.
    bool eventStored = true;
    if (!grade.empty())
      eventStored = InsertLog(strMGOBJ, strNoPort, strNMMGOBJ, strIP, strNostate, grade);
    // Reported, not yet written: until the write succeeds, the next polls
    // retry it alone.
    if (eventStored && decision.statement != StateStatement::None && (waiting || !grade.empty()))
      _UnwrittenStates[key] = {rowExists, stored, strNostate};

    if (decision.statement == StateStatement::Update) {
      q.Close();
      q.SetSQL(kUpdatePortStateSql);
      q.SetParam("NO_PORT", strNoPort);
      q.SetParam("NO_STATE", strNostate);
      q.SetParam("ID_MGOBJ", strMGOBJ);
      MonitorLog(std::string("  ") + "[SNMP Service 3.0 Update] " + "IP : " + stored + "  " +
                 strNostate + "  " + strMGOBJ + "  " + strNoPort);
    } else if (decision.statement == StateStatement::Insert) {
      q.Close();
      q.SetSQL(kInsertPortStateSql);
      q.SetParam("ID_MGOBJ", strMGOBJ);
      q.SetParam("NO_IPADDR", strIP);
      q.SetParam("NO_PORT", strNoPort);
      q.SetParam("NO_STATE", strNostate);
    }
    if (PortLineWanted(decision.statement != StateStatement::None || !grade.empty(), strNostate))
      MonitorLog(std::string("  ") + "[SNMP Service 3.0  Insert] " + "IP : " + strIP + "  " +
                 strNoPort + "  " + strNostate);

    if (!eventStored) return true;
    if (decision.statement != StateStatement::None) q.ExecSQL();
    _UnwrittenStates.erase(key);
    return true;
  } catch (const std::exception& e) {
    MonitorLog(std::string("  ") + "Reflash_SNMPTable " + e.what());
    return false;
  }
}

// Port state and event bookkeeping on the database: stored-state select and
// count on the second connection (per port, or per element in one statement),
// then, for a change, one transaction on that connection with a locked read,
// the event insert and the state write.
#include "monitor/port_state.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/data_error.h"
#include "db/myDM.h"
#include "db/transaction.h"
#include "monitor/lost_events.h"
#include "monitor/monitor_log.h"
#include "monitor/port_change.h"
#include "monitor/port_event.h"
#include "monitor/unwritten_states.h"

namespace {

// Tries of one change's transaction when concurrent writers keep making its
// reading stale; after them the change waits for the next poll.
constexpr int kTransactionTries = 3;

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

StoredPortRow LockStoredRow(const PolledPort& p) {
  DbQuery& q = OpenPortRowSelect(kLockPortStateSql, p.id, p.port);
  StoredPortRow row;
  row.exists = !q.Eof();
  row.state = q.FieldAsString("NO_STATE");
  row.stamp = q.FieldAsString("DT_TIME");
  q.Close();
  return row;
}

enum class EventWrite { Stored, NeverStorable, Failed };

// The event row inside the change's transaction. A value that does not fit
// would hold the port's state back for ever: the event is named in the
// system log instead and the state moves on. A conflict with a concurrent
// writer is thrown for the transaction to run again; anything else (a
// refusing table, a lost connection) is Failed and may pass later.
EventWrite InsertLog(const PolledPort& p, const std::string& grade, HeldLines& lines) {
  DbQuery& q = DM->ZQuery2;
  EventRow row{p.id, p.name, p.ip, p.port, grade, ""};
  try {
    row.message = EventMessage(p.port, p.state);
    q.Close();
    q.SetSQL(kInsertEventSql);
    q.SetParam("ID_MGOBJ", row.id_mgobj);
    q.SetParam("NM_MGOBJ", row.nm_mgobj);
    q.SetParam("NO_IPADDR", row.no_ipaddr);
    q.SetParam("CD_GRADE", row.cd_grade);
    q.SetParam("MESSAGE", row.message);
    q.ExecSQL();
    return EventWrite::Stored;
  } catch (const std::exception& e) {
    const auto* dbError = dynamic_cast<const DbError*>(&e);
    if (dbError != nullptr && MustRedoFromRead(*dbError)) throw;
    lines.push_back(std::string("  ") + "> PING Service getMACAddressFromDB except=  " + e.what() +
                    " // " + q.SQL() + " // " + EventRowText(row));
    if (dbError != nullptr && DM->ZConnection2.Connected() && IsDataError(*dbError)) {
      ReportEventNeverStorable(row, e.what());
      return EventWrite::NeverStorable;
    }
    ReportEventNotStored(row, e.what());
    return EventWrite::Failed;
  }
}

// The state statement inside the change's transaction. Returns the error of a
// value that does not fit (the row can never be stored as it is); throws
// anything else.
std::optional<std::string> WriteState(const PolledPort& p, StateStatement statement, bool stamped,
                                      HeldLines& lines) {
  DbQuery& q = DM->ZQuery2;
  q.Close();
  if (statement == StateStatement::Update) {
    q.SetSQL(stamped ? kUpdatePortStateStampedSql : kUpdatePortStateSql);
    q.SetParam("NO_PORT", p.port);
    q.SetParam("NO_STATE", p.state);
    q.SetParam("ID_MGOBJ", p.id);
  } else {
    q.SetSQL(kInsertPortStateSql);
    q.SetParam("ID_MGOBJ", p.id);
    q.SetParam("NO_IPADDR", p.ip);
    q.SetParam("NO_PORT", p.port);
    q.SetParam("NO_STATE", p.state);
  }
  try {
    q.ExecSQL();
    return std::nullopt;
  } catch (const DbError& e) {
    if (!IsDataError(e) || !DM->ZConnection2.Connected()) throw;
    lines.push_back(std::string("  ") + "Reflash_SNMPTable " + e.what());
    return std::string(e.what());
  }
}

// One change as one transaction: locked read, decision, event, state row,
// commit. True when what was read before still holds (written, or nothing
// to write after all).
bool WriteChange(const PolledPort& p, const StoredPortRow* observed, HeldLines& lines) {
  // Other writers of other ports (other instances) must not meet this one in
  // the gaps between rows, which the server's default level would lock.
  DbTransaction transaction(DM->ZConnection2, DbIsolation::ReadCommitted);
  const StoredPortRow row = LockStoredRow(p);
  if (observed != nullptr && !SameRow(row, *observed)) {
    lines.push_back(RowChangedLine(p));
    return false;
  }
  const Change change = DecideChange(p, row);
  if (!change.WritesAnything()) {
    LogStateLines(p, row, change, lines);
    return false;
  }
  EventWrite event = EventWrite::Stored;
  if (!change.grade.empty()) event = InsertLog(p, change.grade, lines);
  LogStateLines(p, row, change, lines);
  // Without its event the change is not written at all: the next poll sees
  // it again and retries both.
  if (event == EventWrite::Failed) return DM->ZConnection2.Connected();

  std::optional<std::string> stateError;
  if (change.decision.statement != StateStatement::None)
    stateError = WriteState(p, change.decision.statement, observed != nullptr, lines);
  transaction.Commit();

  if (event == EventWrite::Stored && !change.grade.empty()) ReportEventStored();
  const auto key = std::make_pair(p.id, p.port);
  if (!stateError) {
    _UnwrittenStates.erase(key);
    return true;
  }
  // Reported once: later polls retry the state row alone.
  if (!change.waiting || !change.grade.empty())
    ReportStateNeverStorable(p.id, p.ip, p.port, p.state, *stateError);
  _UnwrittenStates[key] = {row.exists, row.state, p.state};
  return true;
}

}  // namespace

bool PortRowKeyExists(DbQuery& query) {
  query.Close();
  query.SetSQL(kCountPortRowKeysSql);
  query.Open();
  const bool exists = query.FieldAsInteger("NO_COUNT") >= 1;
  query.Close();
  return exists;
}

std::string getSNMPPortInfo(const std::string& strIdmgobj, const std::string& strNoport) {
  if (!DM->SecondConnectionReady()) {
    LogReflashDbConnectionFailed();
    return "";
  }
  return OpenPortRowSelect(kSelectPortStateSql, strIdmgobj, strNoport).FieldAsString("NO_STATE");
}

StoredPortRow ReadStoredPortRow(const std::string& strMGOBJ, const std::string& strNoPort) {
  StoredPortRow row;
  row.state = getSNMPPortInfo(strMGOBJ, strNoPort);
  row.exists =
      OpenPortRowSelect(kCountPortStateSql, strMGOBJ, strNoPort).FieldAsInteger("NO_COUNT") >= 1;
  return row;
}

std::string StoredPortRowsSql(size_t portCount, bool withStamp) {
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
    if (withStamp)
      sql += ", (SELECT DT_TIME FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = :ID_MGOBJ AND NO_PORT = " +
             port + " LIMIT 1) AS DT_TIME";
  }
  return sql;
}

std::vector<StoredPortRow> ReadStoredPortRows(const std::string& strMGOBJ,
                                              const std::vector<std::string>& ports,
                                              bool withStamp) {
  std::vector<StoredPortRow> rows(ports.size());
  if (ports.empty()) return rows;
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(StoredPortRowsSql(ports.size(), withStamp));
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
    if (withStamp) rows[seq].stamp = q.FieldAsString("DT_TIME");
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
                         const std::string& strNMMGOBJ, const StoredPortRowSource& readStored,
                         const StoredPortRow* observed) {
  const PolledPort p{strMGOBJ, strIP, strNoPort, strNostate, strNMMGOBJ};
  try {
    if (!DM->SecondConnectionReady()) {
      LogReflashDbConnectionFailed();
      return true;
    }
    const StoredPortRow storedRow = readStored();
    const Change seen = DecideChange(p, storedRow);
    // An unchanged port writes nothing, so it needs no transaction.
    if (!seen.WritesAnything()) {
      HeldLines lines;
      LogStateLines(p, storedRow, seen, lines);
      WriteLines(lines);
      return true;
    }
    for (int attempt = 1;; ++attempt) {
      HeldLines lines;
      try {
        const bool held = WriteChange(p, observed, lines);
        WriteLines(lines);
        return held;
      } catch (const DbError& e) {
        // The transaction is gone; a concurrent writer made its reading stale.
        const bool redo =
            MustRedoFromRead(e) && attempt < kTransactionTries && DM->ZConnection2.Connected();
        if (!redo) {
          WriteLines(lines);
          throw;
        }
      } catch (...) {
        WriteLines(lines);
        throw;
      }
    }
  } catch (const std::exception& e) {
    MonitorLog(std::string("  ") + "Reflash_SNMPTable " + e.what());
    return false;
  }
}

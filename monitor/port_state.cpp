// The writer of port changes on the second connection: one transaction with a
// locked read, the events and the state rows, run again from the read where
// the reading went stale, and one change at a time where they do not go
// through together.
#include "monitor/port_state.h"

#include <chrono>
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
#include "monitor/unwritten_states.h"

namespace {

// Tries of one transaction when concurrent writers keep making its reading
// stale; after them the changes wait for the next poll.
constexpr int kTransactionTries = 3;

std::string ErrorLine(const std::exception& e) {
  return std::string("  ") + "Reflash_SNMPTable " + e.what();
}

// "(now(), :A, :B, ...)" with each name as RowParam gives it for row.
std::string ValuesRow(std::initializer_list<const char*> names, size_t row) {
  std::string text = "(now()";
  for (const char* name : names) text += ", :" + RowParam(name, row);
  return text + ")";
}

std::string ValuesRows(std::string head, std::initializer_list<const char*> names, size_t rows) {
  for (size_t i = 0; i < rows; ++i) head += (i ? ", " : "") + ValuesRow(names, i);
  return head;
}

enum class EventWrite { Stored, NeverStorable, Failed };

// The events inside the transaction. Together, any error is thrown. Alone, a
// value that does not fit would hold the port's state back for ever: the
// event is named in the system log instead and the state moves on; a conflict
// with a concurrent writer is thrown for the transaction to run again;
// anything else (a refusing table, a lost connection) is Failed and may pass
// later.
EventWrite InsertEvents(const std::vector<EventRow>& events, bool alone, HeldLines& lines) {
  if (events.empty()) return EventWrite::Stored;
  DbQuery& q = DM->ZQuery2;
  try {
    q.Close();
    q.SetSQL(InsertEventsSql(events.size()));
    for (size_t i = 0; i < events.size(); ++i) {
      q.SetParam(RowParam("ID_MGOBJ", i), events[i].id_mgobj);
      q.SetParam(RowParam("NM_MGOBJ", i), events[i].nm_mgobj);
      q.SetParam(RowParam("NO_IPADDR", i), events[i].no_ipaddr);
      q.SetParam(RowParam("CD_GRADE", i), events[i].cd_grade);
      q.SetParam(RowParam("MESSAGE", i), events[i].message);
    }
    q.ExecSQL();
    return EventWrite::Stored;
  } catch (const std::exception& e) {
    const auto* dbError = dynamic_cast<const DbError*>(&e);
    // A lost link is the transaction's, not the event's: it runs again.
    if (!alone || !DM->ZConnection2.Connected() ||
        (dbError != nullptr && MustRedoFromRead(*dbError)))
      throw;
    const EventRow& row = events.front();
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

// A state statement inside the transaction. Alone, returns the error of a
// value that does not fit (the row can never be stored as it is); throws
// anything else.
std::optional<std::string> ExecState(DbQuery& q, bool alone, HeldLines& lines) {
  try {
    q.ExecSQL();
    return std::nullopt;
  } catch (const DbError& e) {
    if (!alone || !IsDataError(e) || !DM->ZConnection2.Connected()) throw;
    lines.push_back(ErrorLine(e));
    return std::string(e.what());
  }
}

std::optional<std::string> InsertStates(const std::vector<const PortChange*>& inserts, bool alone,
                                        HeldLines& lines) {
  if (inserts.empty()) return std::nullopt;
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(InsertPortStatesSql(inserts.size()));
  for (size_t i = 0; i < inserts.size(); ++i) {
    const PolledPort& p = inserts[i]->port;
    q.SetParam(RowParam("ID_MGOBJ", i), p.id);
    q.SetParam(RowParam("NO_IPADDR", i), p.ip);
    q.SetParam(RowParam("NO_PORT", i), p.port);
    q.SetParam(RowParam("NO_STATE", i), p.state);
  }
  return ExecState(q, alone, lines);
}

std::optional<std::string> UpdateState(const PortChange& c, bool alone, HeldLines& lines) {
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(c.observed != nullptr ? kUpdatePortStateStampedSql : kUpdatePortStateSql);
  q.SetParam("NO_PORT", c.port.port);
  q.SetParam("NO_STATE", c.port.state);
  q.SetParam("ID_MGOBJ", c.port.id);
  return ExecState(q, alone, lines);
}

// One try of the changes as one transaction: locked read, decisions, events,
// state rows, commit. False when they must be written one at a time (never
// for one change); nothing is committed or reported then. Throws, with
// nothing committed, on a failed statement that is not handled alone.
bool TryChanges(const std::vector<PortChange>& changes, std::vector<HeldLines>& lines,
                std::vector<bool>& held) {
  const bool alone = changes.size() == 1;
  // Other writers of other ports (other instances) must not meet this one in
  // the gaps between rows, which the server's default level would lock.
  DbTransaction transaction(DM->ZConnection2, DbIsolation::ReadCommitted);
  std::vector<std::string> ports;
  for (const PortChange& c : changes) ports.push_back(c.port.port);
  const auto locked = LockStoredRows(changes.front().port.id, ports);
  if (!locked) return false;

  std::vector<Change> decided(changes.size());
  std::vector<size_t> writes;
  std::vector<EventRow> events;
  for (size_t i = 0; i < changes.size(); ++i) {
    const PolledPort& p = changes[i].port;
    const StoredPortRow& row = (*locked)[i];
    held[i] = false;
    if (changes[i].observed != nullptr && !SameRow(row, *changes[i].observed)) {
      lines[i].push_back(RowChangedLine(p));
      continue;
    }
    decided[i] = DecideChange(p, row);
    // The state row that waits may never fit: only alone can it be told.
    if (decided[i].waiting && !alone) return false;
    if (!decided[i].WritesAnything()) {
      LogStateLines(p, row, decided[i], lines[i]);
      continue;
    }
    writes.push_back(i);
    if (!decided[i].grade.empty())
      events.push_back(
          {p.id, p.name, p.ip, p.port, decided[i].grade, EventMessage(p.port, p.state)});
  }
  if (writes.empty()) return true;

  const EventWrite event = InsertEvents(events, alone, lines.front());
  for (const size_t i : writes) LogStateLines(changes[i].port, (*locked)[i], decided[i], lines[i]);
  // Without its event the change is not written at all: the next poll sees
  // it again and retries both.
  if (event == EventWrite::Failed) {
    held.front() = DM->ZConnection2.Connected();
    return true;
  }
  std::vector<const PortChange*> inserts;
  for (const size_t i : writes)
    if (decided[i].decision.statement == StateStatement::Insert) inserts.push_back(&changes[i]);
  std::optional<std::string> stateError = InsertStates(inserts, alone, lines.front());
  for (const size_t i : writes)
    if (decided[i].decision.statement == StateStatement::Update)
      stateError = UpdateState(changes[i], alone, lines[i]);
  transaction.Commit();

  if (event == EventWrite::Stored)
    for (size_t e = 0; e < events.size(); ++e) ReportEventStored();
  for (const size_t i : writes) {
    const PolledPort& p = changes[i].port;
    held[i] = true;
    const auto key = std::make_pair(p.id, p.port);
    if (!stateError) {
      _UnwrittenStates.erase(key);
      continue;
    }
    // Alone only. Reported once: later polls retry the state row alone.
    if (!decided[i].waiting || !decided[i].grade.empty())
      ReportStateNeverStorable(p.id, p.ip, p.port, p.state, *stateError);
    _UnwrittenStates[key] = {(*locked)[i].exists, (*locked)[i].state, p.state};
  }
  return true;
}

}  // namespace

std::string InsertPortStatesSql(size_t rows) {
  return ValuesRows("INSERT INTO TB_SNMP_PORT_INFO VALUES ",
                    {"ID_MGOBJ", "NO_IPADDR", "NO_PORT", "NO_STATE"}, rows);
}

std::string InsertEventsSql(size_t rows) {
  return ValuesRows(
      "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE) "
      "VALUES ",
      {"ID_MGOBJ", "NM_MGOBJ", "NO_IPADDR", "CD_GRADE", "MESSAGE"}, rows);
}

bool PortRowKeyExists(DbQuery& query) {
  query.Close();
  query.SetSQL(kCountPortRowKeysSql);
  query.Open();
  const bool exists = query.FieldAsInteger("NO_COUNT") >= 1;
  query.Close();
  return exists;
}

ChangesWritten WriteChanges(const std::vector<PortChange>& changes, std::vector<HeldLines>& lines) {
  const size_t count = changes.size();
  ChangesWritten written{std::vector<bool>(count, false), ""};
  if (count == 0) return written;
  auto keep = [&](std::vector<HeldLines>& tried) {
    for (size_t i = 0; i < count; ++i)
      lines[i].insert(lines[i].end(), tried[i].begin(), tried[i].end());
  };
  int redos = 0, reruns = 0;
  for (;;) {
    // A try that a concurrent writer or a lost link undid leaves no line: a
    // port polled once has its lines once.
    std::vector<HeldLines> tried(count);
    const auto started = std::chrono::steady_clock::now();
    try {
      const bool together = TryChanges(changes, tried, written.held);
      LinkHeld();
      if (!together) break;
      keep(tried);
      return written;
    } catch (const std::exception& e) {
      written.held.assign(count, false);
      const auto* dbError = dynamic_cast<const DbError*>(&e);
      const bool linked = DM->ZConnection2.Connected();
      // The transaction is gone; a concurrent writer made its reading stale.
      if (dbError != nullptr && MustRedoFromRead(*dbError) && linked && ++redos < kTransactionTries)
        continue;
      if (!linked && RerunAfterLostLink(started, reruns)) continue;
      // Several changes on a working link: each alone meets the error again
      // and reports it as it does.
      if (count > 1 && linked) break;
      if (count == 1) keep(tried);
      written.failure = ErrorLine(e);
      return written;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (!DM->SecondConnectionReady()) {
      lines[i].push_back(std::string("  ") + kReflashDbConnectionFailed);
      written.held[i] = true;
      continue;
    }
    std::vector<HeldLines> one(1);
    const ChangesWritten alone = WriteChanges({changes[i]}, one);
    written.held[i] = alone.held.front();
    lines[i].insert(lines[i].end(), one.front().begin(), one.front().end());
    if (!alone.failure.empty()) lines[i].push_back(alone.failure);
  }
  return written;
}

void Reflash_SNMPTable_2(const std::string& strMGOBJ, const std::string& strIP,
                         const std::string& strNoPort, const std::string& strNostate,
                         const std::string& strNMMGOBJ) {
  Reflash_SNMPTable_2(strMGOBJ, strIP, strNoPort, strNostate, strNMMGOBJ, [&] {
    return ReadAfterLostLink([&] { return ReadStoredPortRow(strMGOBJ, strNoPort); });
  });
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
    std::vector<HeldLines> lines(1);
    // An unchanged port writes nothing, so it needs no transaction.
    if (!seen.WritesAnything()) {
      LogStateLines(p, storedRow, seen, lines.front());
      WriteLines(lines.front());
      return true;
    }
    const ChangesWritten written = WriteChanges({{p, observed}}, lines);
    WriteLines(lines.front());
    if (!written.failure.empty()) MonitorLog(written.failure);
    return written.held.front();
  } catch (const std::exception& e) {
    MonitorLog(ErrorLine(e));
    return false;
  }
}

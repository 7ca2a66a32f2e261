// An element's changes in one transaction: one locked read of the changed
// ports, one insert of their events, their state rows, one commit.
#include "monitor/element_bookkeeping.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "db/myDM.h"
#include "db/transaction.h"
#include "monitor/element_rows.h"
#include "monitor/lost_events.h"
#include "monitor/monitor_log.h"
#include "monitor/port_change.h"
#include "monitor/rows_by_key.h"

namespace {

PolledPort Port(const ElementPoll& poll, size_t e) {
  const TSNMPPortInfo& d = _SNMPPortInfo[poll.index];
  return {d.id_mgobj, d.no_ipaddr, poll.entries[e], poll.states[e], d.nm_mgobj};
}

// Entries that the server may take for one another: the second one's
// reading depends on the first one's write, which only the per-port writes
// follow.
bool EntriesMayCollide(const ElementPoll& poll) {
  const std::vector<std::string> polled(poll.entries.begin(),
                                        poll.entries.begin() + poll.states.size());
  for (const auto& match : MatchRowsToKeys(polled, polled))
    if (!match || match->size() != 1) return true;
  return false;
}

// The changed ports' rows under a lock, in the order of changed; no value
// where the rows cannot be told apart by their octets.
std::optional<std::vector<StoredPortRow>> LockRows(const ElementPoll& poll,
                                                   const std::vector<size_t>& changed) {
  const std::string& id = _SNMPPortInfo[poll.index].id_mgobj;
  std::string sql =
      "SELECT ID_MGOBJ, NO_PORT, NO_STATE, DT_TIME FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = "
      ":ID_MGOBJ AND NO_PORT IN (";
  for (size_t i = 0; i < changed.size(); ++i) sql += (i ? ", :P" : ":P") + std::to_string(i);
  sql += ") FOR UPDATE";
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(sql);
  q.SetParam("ID_MGOBJ", id);
  std::vector<std::string> ports;
  for (size_t i = 0; i < changed.size(); ++i) {
    ports.push_back(poll.entries[changed[i]]);
    q.SetParam("P" + std::to_string(i), ports.back());
  }
  q.Open();
  std::vector<std::string> rowPorts;
  std::vector<StoredPortRow> rows;
  bool sameId = true;
  for (; !q.Eof(); q.Next()) {
    sameId = sameId && q.FieldAsString("ID_MGOBJ") == id;
    rowPorts.push_back(q.FieldAsString("NO_PORT"));
    rows.push_back({true, q.FieldAsString("NO_STATE"), q.FieldAsString("DT_TIME")});
  }
  q.Close();
  if (!sameId) return std::nullopt;
  std::vector<StoredPortRow> locked(changed.size());
  const auto matches = MatchRowsToKeys(ports, rowPorts);
  for (size_t i = 0; i < changed.size(); ++i) {
    if (!matches[i] || matches[i]->size() > 1) return std::nullopt;
    if (!matches[i]->empty()) locked[i] = rows[matches[i]->front()];
  }
  return locked;
}

void InsertEvents(const std::vector<EventRow>& events) {
  if (events.empty()) return;
  std::string sql =
      "INSERT INTO TB_LOG (DT_DATE, ID_MGOBJ, NM_MGOBJ, NO_IPADDR, CD_GRADE, MESSAGE) VALUES ";
  for (size_t i = 0; i < events.size(); ++i) {
    const std::string n = std::to_string(i);
    sql += (i ? ", " : "") +
           ("(now(), :I" + n + ", :N" + n + ", :A" + n + ", :G" + n + ", :M" + n + ")");
  }
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(sql);
  for (size_t i = 0; i < events.size(); ++i) {
    const std::string n = std::to_string(i);
    q.SetParam("I" + n, events[i].id_mgobj);
    q.SetParam("N" + n, events[i].nm_mgobj);
    q.SetParam("A" + n, events[i].no_ipaddr);
    q.SetParam("G" + n, events[i].cd_grade);
    q.SetParam("M" + n, events[i].message);
  }
  q.ExecSQL();
}

void InsertStates(const ElementPoll& poll, const std::vector<size_t>& inserts) {
  if (inserts.empty()) return;
  std::string sql = "INSERT INTO TB_SNMP_PORT_INFO VALUES ";
  for (size_t i = 0; i < inserts.size(); ++i) {
    const std::string n = std::to_string(i);
    sql += (i ? ", " : "") + ("(now(), :I" + n + ", :A" + n + ", :P" + n + ", :S" + n + ")");
  }
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(sql);
  for (size_t i = 0; i < inserts.size(); ++i) {
    const PolledPort p = Port(poll, inserts[i]);
    const std::string n = std::to_string(i);
    q.SetParam("I" + n, p.id);
    q.SetParam("A" + n, p.ip);
    q.SetParam("P" + n, p.port);
    q.SetParam("S" + n, p.state);
  }
  q.ExecSQL();
}

void UpdateState(const PolledPort& p, bool stamped) {
  DbQuery& q = DM->ZQuery2;
  q.Close();
  q.SetSQL(stamped ? kUpdatePortStateStampedSql : kUpdatePortStateSql);
  q.SetParam("NO_PORT", p.port);
  q.SetParam("NO_STATE", p.state);
  q.SetParam("ID_MGOBJ", p.id);
  q.ExecSQL();
}

enum class ElementWrite { Written, NothingToWrite, PortByPort };

// The element's changes in one transaction, then its lines. PortByPort when
// the per-port writes must do it: nothing was committed or logged. Throws
// DbError, equally with nothing committed or logged.
//
// lines gets the lines of the ports that need no write, which hold whatever
// becomes of the transaction; the changed ports' lines are added once it is
// committed.
ElementWrite WriteElement(const ElementPoll& poll, const std::vector<StoredPortRow>& stored,
                          std::vector<HeldLines>& lines) {
  const size_t count = poll.states.size();
  lines.assign(count, {});
  std::vector<HeldLines> changedLines(count);
  std::vector<size_t> changed;
  for (size_t e = 0; e < count; ++e) {
    const PolledPort p = Port(poll, e);
    const Change change = DecideChange(p, stored[e]);
    if (change.waiting) return ElementWrite::PortByPort;
    if (change.WritesAnything())
      changed.push_back(e);
    else
      LogStateLines(p, stored[e], change, lines[e]);
  }
  auto writeLines = [&] {
    for (const HeldLines& port : lines) WriteLines(port);
  };
  if (changed.empty()) {
    writeLines();
    return ElementWrite::NothingToWrite;
  }

  // As for one port: other writers of other rows must not meet this one in
  // the gaps between rows.
  DbTransaction transaction(DM->ZConnection2, DbIsolation::ReadCommitted);
  const auto locked = LockRows(poll, changed);
  if (!locked) return ElementWrite::PortByPort;
  std::vector<EventRow> events;
  std::vector<size_t> inserts, updates;
  for (size_t i = 0; i < changed.size(); ++i) {
    const size_t e = changed[i];
    const PolledPort p = Port(poll, e);
    const StoredPortRow& row = (*locked)[i];
    if (poll.observed != nullptr && !SameRow(row, (*poll.observed)[e])) {
      changedLines[e].push_back(RowChangedLine(p));
      continue;
    }
    const Change change = DecideChange(p, row);
    if (change.waiting) return ElementWrite::PortByPort;
    if (change.WritesAnything() && !change.grade.empty())
      events.push_back({p.id, p.name, p.ip, p.port, change.grade, EventMessage(p.port, p.state)});
    LogStateLines(p, row, change, changedLines[e]);
    if (change.decision.statement == StateStatement::Insert) inserts.push_back(e);
    if (change.decision.statement == StateStatement::Update) updates.push_back(e);
  }
  InsertEvents(events);
  InsertStates(poll, inserts);
  for (const size_t e : updates) UpdateState(Port(poll, e), poll.observed != nullptr);
  transaction.Commit();

  for (size_t i = 0; i < events.size(); ++i) ReportEventStored();
  for (const size_t e : changed) lines[e] = std::move(changedLines[e]);
  writeLines();
  return ElementWrite::Written;
}

// Each port from entry `from` on as it would be stored on its own.
void BookkeepPortByPort(const ElementPoll& poll, size_t from) {
  const TSNMPPortInfo& device = _SNMPPortInfo[poll.index];
  ElementRows rows(device.id_mgobj, poll.entries);
  for (size_t e = from; e < poll.states.size(); ++e) {
    const StoredPortRow* observed = poll.observed != nullptr ? &(*poll.observed)[e] : nullptr;
    rows.Done(e, Reflash_SNMPTable_2(
                     device.id_mgobj, device.no_ipaddr, poll.entries[e], poll.states[e],
                     device.nm_mgobj, [&] { return rows.For(e); }, observed));
  }
}

void LogBookkeepingError(const std::exception& e) {
  MonitorLog(std::string("  ") + "Reflash_SNMPTable " + e.what());
}

}  // namespace

void BookkeepElement(const ElementPoll& poll, StoredRowsAhead& rows) {
  if (poll.states.empty()) return;
  // Without a connection each port tries to make one and says so, as ever.
  if (!DM->ZConnection2.Connected() || EntriesMayCollide(poll)) {
    BookkeepPortByPort(poll, 0);
    return rows.Wrote(poll.index);
  }
  std::vector<StoredPortRow> stored;
  try {
    stored = rows.For(poll.index, poll.entries);
  } catch (const std::exception& e) {
    // Where the first port's own read would have failed: its line, and the
    // others on their own.
    LogBookkeepingError(e);
    BookkeepPortByPort(poll, 1);
    return rows.Wrote(poll.index);
  }
  std::vector<HeldLines> lines;
  ElementWrite outcome = ElementWrite::PortByPort;
  try {
    outcome = WriteElement(poll, stored, lines);
  } catch (const DbError& e) {
    rows.Wrote(poll.index);
    // Rolled back. A lost link is not met twice: the unchanged ports' lines
    // hold, the changes are found again by the next poll. Anything else the
    // per-port writes meet again and report as they do.
    if (!DM->ZConnection2.Connected()) {
      for (const HeldLines& port : lines) WriteLines(port);
      return LogBookkeepingError(e);
    }
  }
  if (outcome != ElementWrite::NothingToWrite) rows.Wrote(poll.index);
  if (outcome == ElementWrite::PortByPort) BookkeepPortByPort(poll, 0);
}

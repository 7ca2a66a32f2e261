// The decision for one polled port against its stored row (with the
// remembered unwritten state rows), and the port's log lines.
#include "monitor/port_change.h"

#include <utility>

#include "monitor/monitor_log.h"
#include "monitor/unwritten_states.h"

void WriteLines(const HeldLines& lines) {
  for (const std::string& line : lines) MonitorLog(line);
}

Change DecideChange(const PolledPort& p, const StoredPortRow& row) {
  const auto key = std::make_pair(p.id, p.port);
  auto unwritten = _UnwrittenStates.find(key);
  if (unwritten != _UnwrittenStates.end() &&
      (unwritten->second.rowExisted != row.exists || unwritten->second.stored != row.state)) {
    // The row changed by other hands: what it holds now is what counts.
    _UnwrittenStates.erase(unwritten);
    unwritten = _UnwrittenStates.end();
  }
  Change change;
  change.waiting = unwritten != _UnwrittenStates.end();
  change.decision = DecidePortChange(row.exists, row.state, p.state);
  change.grade = change.waiting ? DecidePortChange(true, unwritten->second.reported, p.state).grade
                                : change.decision.grade;
  return change;
}

void LogStateLines(const PolledPort& p, const StoredPortRow& row, const Change& change,
                   HeldLines& lines) {
  if (change.decision.statement == StateStatement::Update)
    lines.push_back(std::string("  ") + "[SNMP Service 3.0 Update] " + "IP : " + row.state + "  " +
                    p.state + "  " + p.id + "  " + p.port);
  if (PortLineWanted(change.WritesAnything(), p.state, p.id))
    lines.push_back(std::string("  ") + "[SNMP Service 3.0  Insert] " + "IP : " + p.ip + "  " +
                    p.port + "  " + p.state);
}

std::string RowChangedLine(const PolledPort& p) {
  return std::string("  ") + "Reflash_SNMPTable the stored row changed since it was read, " +
         "nothing written: " + p.id + "  " + p.port;
}

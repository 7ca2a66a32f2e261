// One polled port against its stored row: whether anything is to be written,
// and the port's log lines. Shared by the per-port and the per-element writes.
#pragma once

#include <string>
#include <vector>

#include "monitor/port_event.h"
#include "monitor/stored_rows.h"

// The port and its new state, as the poll handed them over.
struct PolledPort {
  const std::string& id;
  const std::string& ip;
  const std::string& port;
  const std::string& state;
  const std::string& name;
};

// What one reading of the stored row calls for.
struct Change {
  PortDecision decision;
  std::string grade;  // event due; "" none
  // A change whose row could not be stored was reported already: the
  // statement follows the row, the event what the operators were told.
  bool waiting = false;

  bool WritesAnything() const {
    return !grade.empty() || decision.statement != StateStatement::None;
  }
};

// Log lines of a change, written once its outcome is known: a try that a
// concurrent writer undid leaves no line, so a port polled once has its lines
// once.
using HeldLines = std::vector<std::string>;
void WriteLines(const HeldLines& lines);

// Forgets a remembered unwritten state row that other hands have changed
// since, so the reading decides.
Change DecideChange(const PolledPort& p, const StoredPortRow& row);

// The port's Update and Insert lines.
void LogStateLines(const PolledPort& p, const StoredPortRow& row, const Change& change,
                   HeldLines& lines);

// The line of a locked reading that differs from the observation.
std::string RowChangedLine(const PolledPort& p);

// The bookkeeping of one polled element: all its changes in one transaction,
// each with its event, and the per-port writes wherever that cannot go.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "monitor/loaded_devices.h"
#include "monitor/port_state.h"
#include "monitor/reads_ahead.h"

struct ElementPoll {
  size_t index;  // in _SNMPPortInfo
  const std::vector<std::string>& entries;
  // The polled states of the first states.size() entries, in order.
  const std::vector<std::string>& states;
  // With guarded writes: the entries' rows as read before their GETs.
  const std::vector<StoredPortRow>* observed;
};

// Stores the polled states as Reflash_SNMPTable_2 would port by port, with
// the same rows, events and log lines in the same order; never throws for a
// database error. The rows come from rows (read ahead); an element whose
// changes all go through is written in one transaction and logged after it.
// Any error, a remembered unwritten state row, or entries that the server
// may take for the same port leave it to the per-port writes, which report
// as they always have.
void BookkeepElement(const ElementPoll& poll, StoredRowsAhead& rows);

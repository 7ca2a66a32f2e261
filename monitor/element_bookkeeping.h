// The bookkeeping of one polled element: its stored rows read once, and all
// its changes handed to the one writer (monitor/port_state.h) together.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "monitor/loaded_devices.h"
#include "monitor/port_state.h"
#include "monitor/stored_rows.h"

struct ElementPoll {
  const TSNMPPortInfo& device;
  size_t index;  // its place in the device list, for the reads ahead
  const std::vector<std::string>& entries;
  // The polled states of the first states.size() entries, in order.
  const std::vector<std::string>& states;
  // With guarded writes: the entries' rows as read before their GETs.
  const std::vector<StoredPortRow>* observed;
};

// Stores the polled states as Reflash_SNMPTable_2 would port by port, with
// the same rows, events and log lines in the same order; never throws for a
// database error. The rows come from rows (read ahead); an unchanged port
// writes nothing; the changes are written by WriteChanges together, and the
// element's lines follow once it is done.
// Entries that the server may take for the same port are read and written
// port by port, each read seeing the writes before it.
void BookkeepElement(const ElementPoll& poll, StoredRowsAhead& rows);

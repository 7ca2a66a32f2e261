// An element's bookkeeping: its stored rows read once, each port decided
// against them, and its changes handed to the one writer together.
#include "monitor/element_bookkeeping.h"

#include <exception>
#include <string>
#include <utility>

#include "db/myDM.h"
#include "monitor/monitor_log.h"
#include "monitor/port_change.h"

namespace {

PolledPort Port(const ElementPoll& poll, size_t e) {
  const TSNMPPortInfo& d = poll.device;
  return {d.id_mgobj, d.no_ipaddr, poll.entries[e], poll.states[e], d.nm_mgobj};
}

const StoredPortRow* Observed(const ElementPoll& poll, size_t e) {
  return poll.observed != nullptr ? &(*poll.observed)[e] : nullptr;
}

// Entries that the server may take for one another: the second one's
// reading depends on the first one's write, so each port is read and
// written in turn.
bool EntriesMayCollide(const ElementPoll& poll) {
  const std::vector<std::string> polled(poll.entries.begin(),
                                        poll.entries.begin() + poll.states.size());
  for (const auto& match : MatchRowsToKeys(polled, polled))
    if (!match || match->size() != 1) return true;
  return false;
}

// Each port from entry `from` on as it would be stored on its own.
void BookkeepPortByPort(const ElementPoll& poll, size_t from) {
  const TSNMPPortInfo& device = poll.device;
  ElementRows rows(device.id_mgobj, poll.entries);
  for (size_t e = from; e < poll.states.size(); ++e) {
    rows.Done(e, Reflash_SNMPTable_2(
                     device.id_mgobj, device.no_ipaddr, poll.entries[e], poll.states[e],
                     device.nm_mgobj, [&] { return rows.For(e); }, Observed(poll, e)));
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
    stored = rows.For(poll.index, poll.device.id_mgobj, poll.entries);
  } catch (const std::exception& e) {
    // Where the first port's own read would have failed: its line, and the
    // others on their own.
    LogBookkeepingError(e);
    BookkeepPortByPort(poll, 1);
    return rows.Wrote(poll.index);
  }
  // An unchanged port writes nothing; its lines hold whatever becomes of the
  // others, which go to the writer together.
  std::vector<HeldLines> lines(poll.states.size());
  std::vector<PortChange> changes;
  std::vector<size_t> changed;
  for (size_t e = 0; e < poll.states.size(); ++e) {
    const PolledPort p = Port(poll, e);
    const Change change = DecideChange(p, stored[e]);
    if (change.WritesAnything()) {
      changes.push_back({p, Observed(poll, e)});
      changed.push_back(e);
    } else {
      LogStateLines(p, stored[e], change, lines[e]);
    }
  }
  std::string failure;
  if (!changes.empty()) {
    std::vector<HeldLines> changeLines(changes.size());
    failure = WriteChanges(changes, changeLines).failure;
    rows.Wrote(poll.index);
    for (size_t i = 0; i < changes.size(); ++i) lines[changed[i]] = std::move(changeLines[i]);
  }
  for (const HeldLines& port : lines) WriteLines(port);
  if (!failure.empty()) MonitorLog(failure);
}

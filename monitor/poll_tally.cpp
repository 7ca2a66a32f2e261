// The poll's tally: bumped once per port, read by the service after the
// poll, so that operators see what a cycle did without opening the log.
#include "monitor/poll_tally.h"

#include "support/metrics.h"

PollTally _PollTally;

void TallyPort(const TSNMPPortInfo& device, const std::string& state) {
  const std::string element = device.id_mgobj + " " + device.no_ipaddr;
  if (element != _PollTally.lastElement) {
    ++_PollTally.elements;
    _PollTally.lastElement = element;
  }
  ++_PollTally.ports;
  if (state == "1") ++_PollTally.upPorts;
  if (state == "2") ++_PollTally.downPorts;
  if (state != "Error") return;
  Metrics().getsFailed.fetch_add(1, std::memory_order_relaxed);
  if (_PollTally.failedPorts++ == 0)
    _PollTally.firstFailure = device.nm_mgobj + " " + device.no_ipaddr;
}

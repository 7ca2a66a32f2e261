// The poll walk: the look-ahead keeps GETs in flight while the bookkeeping
// walks the devices and ports in order.
#include "monitor/port_poll.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "monitor/element_rows.h"
#include "monitor/get_engine.h"
#include "monitor/loaded_devices.h"
#include "monitor/monitor_log.h"
#include "monitor/poll_plan.h"
#include "monitor/poll_tally.h"
#include "monitor/port_state.h"

namespace {

// Ports planned ahead of the bookkeeping: enough that the engine stays busy
// behind a silent element, few enough that port lists are read shortly
// before their ports are stored.
size_t LookaheadWindow(int concurrency) {
  return std::max<size_t>(4096, 16 * static_cast<size_t>(std::max(concurrency, 1)));
}

}  // namespace

void SNMPProcess(const PollStopCheck& stopRequested, int concurrency) {
  std::string currentIp;
  auto stopping = [&] {
    if (!stopRequested || !stopRequested()) return false;
    LogPollStopped(currentIp);
    return true;
  };
  try {
    // Declared in this order so that the look-ahead goes first and the
    // engine then drops what it still holds.
    const std::unique_ptr<GetEngine> gets = MakeGetEngine(concurrency, _iSnmp_Time_Out);
    PortLookahead ahead(*gets, LookaheadWindow(concurrency), stopRequested);
    const size_t deviceCount = _SNMPPortInfo.size();
    for (size_t d = 0; d < deviceCount; ++d) {
      const TSNMPPortInfo& device = _SNMPPortInfo[d];
      currentIp = device.no_ipaddr;
      if (stopping()) return;
      // The look-ahead stops sending at a stop request too, so a stop that
      // it saw first ends the poll here, as the check above would have.
      const PlannedElement* planned = ahead.Plan(d);
      if (!planned) return LogPollStopped(currentIp);
      const PlannedElement& plan = *planned;
      if (plan.failedBeforePorts) return LogPollEnded(plan.failure, currentIp);
      if (!plan.polled) continue;
      if (plan.noConnection) LogReflashDbConnectionFailed();
      ElementRows rows(device.id_mgobj, plan.entries);
      for (size_t e = 0; e < plan.entries.size(); ++e) {
        // Asked between ports, never during one: the port before has had
        // its bookkeeping, so whatever was polled is stored.
        if (stopping()) return;
        if (plan.failed && e == plan.failedAt) return LogPollEnded(plan.failure, currentIp);
        const std::optional<std::string> state = ahead.Take(d, e);
        if (!state) return LogPollStopped(currentIp);
        TallyPort(device, *state);
        rows.Done(e, Reflash_SNMPTable_2(device.id_mgobj, device.no_ipaddr, plan.entries[e], *state,
                                         device.nm_mgobj, [&] { return rows.For(e); }));
      }
    }
  } catch (const std::exception& e) {
    LogPollEnded(e.what(), currentIp);
  }
}

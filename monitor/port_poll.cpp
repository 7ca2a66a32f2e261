// The poll walk: the look-ahead keeps GETs in flight while the bookkeeping
// walks the devices and ports in order.
#include "monitor/port_poll.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/element_bookkeeping.h"
#include "monitor/get_engine.h"
#include "monitor/loaded_devices.h"
#include "monitor/monitor_log.h"
#include "monitor/poll_plan.h"
#include "monitor/poll_tally.h"

namespace {

// Ports planned ahead of the bookkeeping: enough that the engine stays busy
// behind a silent element, few enough that port lists are read shortly
// before their ports are stored.
size_t LookaheadWindow(int concurrency) {
  return std::max<size_t>(4096, 16 * static_cast<size_t>(std::max(concurrency, 1)));
}

// A poll that the process's own shortage of descriptors ends: no port is
// blamed, and the service names the shortage.
void EndShortOfDescriptors(const std::string& ip) {
  _PollTally.shortOfDescriptors = true;
  LogPollEnded(kShortOfDescriptors, ip);
}

}  // namespace

void SNMPProcess(const PollStopCheck& stopRequested, int concurrency, bool guardWrites,
                 int retries) {
  std::string currentIp;
  auto stopping = [&] { return stopRequested && stopRequested(); };
  try {
    // Declared in this order so that the look-ahead goes first and the
    // engine then drops what it still holds.
    const std::unique_ptr<GetEngine> gets = MakeGetEngine(concurrency, _iSnmp_Time_Out, retries);
    const size_t perRead = concurrency > 1 ? kElementsPerRead : 1;
    PortLookahead ahead(*gets, LookaheadWindow(concurrency), stopRequested, perRead, guardWrites);
    StoredRowsAhead rows(false, perRead);
    std::vector<std::string> states;
    const size_t deviceCount = _SNMPPortInfo.size();
    for (size_t d = 0; d < deviceCount; ++d) {
      const TSNMPPortInfo& device = _SNMPPortInfo[d];
      currentIp = device.no_ipaddr;
      // The element's lines go to the log with one open of the file.
      MonitorLogBatch batch;
      if (stopping()) return LogPollStopped(currentIp);
      // The look-ahead stops sending at a stop request too, so a stop that
      // it saw first ends the poll here, as the check above would have.
      const PlannedElement* planned = ahead.Plan(d);
      if (!planned) return LogPollStopped(currentIp);
      const PlannedElement& plan = *planned;
      if (plan.failedBeforePorts) return LogPollEnded(plan.failure, currentIp);
      if (!plan.polled) continue;
      if (plan.noConnection) LogReflashDbConnectionFailed();
      // The element's states, up to whatever ends the poll among its ports.
      // A stop is asked between ports, never during one: what was polled
      // before it is stored.
      enum class End { None, Stopped, Failed, Unsent } end = End::None;
      states.clear();
      for (size_t e = 0; e < plan.entries.size() && end == End::None; ++e) {
        // A GET already sent is waited for and stored: every request an
        // element saw has its bookkeeping.
        if (!ahead.Sent(d, e) && stopping()) {
          end = End::Stopped;
        } else if (plan.failed && e == plan.failedAt) {
          end = End::Failed;
        } else if (const std::optional<std::string> state = ahead.Take(d, e)) {
          TallyPort(device, *state);
          states.push_back(*state);
        } else {
          end = ahead.Unsent() ? End::Unsent : End::Stopped;
        }
      }
      BookkeepElement(
          {device, d, plan.entries, states, plan.observed.empty() ? nullptr : &plan.observed},
          rows);
      if (end == End::Stopped) return LogPollStopped(currentIp);
      if (end == End::Failed) return LogPollEnded(plan.failure, currentIp);
      if (end == End::Unsent) return EndShortOfDescriptors(currentIp);
    }
  } catch (const std::exception& e) {
    LogPollEnded(e.what(), currentIp);
  }
}

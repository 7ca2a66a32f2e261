// The pipelined port poll: the look-ahead keeps GETs in flight while the
// bookkeeping walks the devices and ports in order, as SNMPProcess does.
#include "monitor/pipelined_poll.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "monitor/get_pool.h"
#include "monitor/loaded_devices.h"
#include "monitor/monitor_log.h"
#include "monitor/poll_plan.h"
#include "monitor/poll_tally.h"
#include "monitor/port_state.h"

namespace {

// Could the server take these two port entries for the same row? Any
// collation that it may have ignores at most letter case and trailing
// blanks, so this errs only towards "the same".
bool MaybeSamePort(const std::string& a, const std::string& b) {
  auto trimmed = [](const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  const std::string x = trimmed(a), y = trimmed(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) ==
                  std::tolower(static_cast<unsigned char>(q));
         });
}

// The stored rows of one element's listed ports, read with one statement
// when the first port's bookkeeping asks. A port whose row this visit may
// already have written, and any port after a failed bookkeeping, reads
// them again, so each port sees what the per-port statements would show.
class ElementRows {
 public:
  ElementRows(const std::string& id, const std::vector<std::string>& entries)
      : id_(id), entries_(entries) {}

  StoredPortRow For(size_t e) {
    const bool written = std::any_of(done_.begin(), done_.end(), [&](size_t earlier) {
      return MaybeSamePort(entries_[earlier], entries_[e]);
    });
    if (!rows_ || written) {
      rows_ = ReadStoredPortRows(id_, entries_);
      done_.clear();
    }
    return (*rows_)[e];
  }
  void Done(size_t e, bool ok) {
    if (ok)
      done_.push_back(e);
    else
      rows_.reset();
  }

 private:
  const std::string& id_;
  const std::vector<std::string>& entries_;
  std::optional<std::vector<StoredPortRow>> rows_;
  std::vector<size_t> done_;
};

// Ports planned ahead of the bookkeeping: enough that the pool stays busy
// behind a silent element, few enough that port lists are read shortly
// before their ports are stored.
size_t LookaheadWindow(int concurrency) {
  return std::max<size_t>(4096, 16 * static_cast<size_t>(concurrency));
}

}  // namespace

void SNMPProcessPipelined(int concurrency, const PollStopCheck& stopRequested) {
  std::string currentIp;
  auto logStop = [&] {
    MonitorLog(std::string("  ") + "SNMPProcess stop requested, the rest of the poll is skipped[" +
               currentIp + "]");
  };
  auto stopping = [&] {
    if (!stopRequested || !stopRequested()) return false;
    logStop();
    return true;
  };
  auto endPoll = [&](const std::string& why) {
    MonitorLog(std::string("  ") + "SNMPProcess " + why + "[" + currentIp + "]");
  };
  try {
    // Declared in this order so that the look-ahead goes first and the pool
    // then drops what it still holds.
    GetPool gets(concurrency, _iSnmp_Time_Out);
    PortLookahead ahead(gets, LookaheadWindow(concurrency), stopRequested);
    const size_t deviceCount = _SNMPPortInfo.size();
    for (size_t d = 0; d < deviceCount; ++d) {
      const TSNMPPortInfo& device = _SNMPPortInfo[d];
      currentIp = device.no_ipaddr;
      if (stopping()) return;
      // The look-ahead stops sending at a stop request too, so a stop that
      // it saw first ends the poll here, as the check above would have.
      const PlannedElement* planned = ahead.Plan(d);
      if (!planned) return logStop();
      const PlannedElement& plan = *planned;
      if (plan.failedBeforePorts) return endPoll(plan.failure);
      if (!plan.polled) continue;
      if (plan.noConnection) LogReflashDbConnectionFailed();
      ElementRows rows(device.id_mgobj, plan.entries);
      for (size_t e = 0; e < plan.entries.size(); ++e) {
        if (stopping()) return;
        if (plan.failed && e == plan.failedAt) return endPoll(plan.failure);
        const std::optional<std::string> state = ahead.Take(d, e);
        if (!state) return logStop();
        TallyPort(device, *state);
        rows.Done(e, Reflash_SNMPTable_2(device.id_mgobj, device.no_ipaddr, plan.entries[e], *state,
                                         device.nm_mgobj, [&] { return rows.For(e); }));
      }
    }
  } catch (const std::exception& e) {
    endPoll(e.what());
  }
}

// The poll walk's look-ahead: the offset, port-list and entry steps of each
// element, with their failures kept for the bookkeeping to meet in order.
#include "monitor/poll_plan.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

#include "monitor/port_list.h"
#include "monitor/port_oid.h"
#include "platform/ansi_text.h"

namespace {

// The service's watchdog and health report hang on the stop check, so a
// wait for answers hands control back at least this often.
constexpr std::chrono::milliseconds kStopCheckEvery{1000};

}  // namespace

PlannedElement PlanElement(size_t d, PortListsAhead& lists, std::vector<std::string>& oids,
                           StoredRowsAhead* observed) {
  const TSNMPPortInfo& device = _SNMPPortInfo[d];
  PlannedElement plan;
  oids.clear();
  try {
    const int32_t offset = InterfaceIndexOffset(device);
    // The loaded list decides whether the element is polled at all; the
    // list read now decides which ports, so an edit takes effect at once.
    plan.polled = !device.no_port.empty();
    if (plan.polled) {
      const auto ports = lists.For(d, device.id_mgobj);
      plan.noConnection = !ports;
      plan.entries = SplitPortList(ports.value_or(""));
      for (const std::string& entry : plan.entries) {
        try {
          oids.push_back(IfOperStatusOid(InterfaceIndex(entry, offset)));
        } catch (const std::exception& e) {
          plan.failed = true;
          plan.failedAt = oids.size();
          plan.failure = e.what();
          break;
        }
      }
      // Taken before the GETs go out, so that a reading which another
      // writer has overtaken by the time it is stored can be told.
      if (observed != nullptr && !plan.noConnection)
        plan.observed = observed->For(d, device.id_mgobj, plan.entries);
    }
  } catch (const std::exception& e) {
    plan.failed = plan.failedBeforePorts = true;
    plan.failure = e.what();
  }
  return plan;
}

PortLookahead::PortLookahead(GetEngine& gets, size_t window, PollStopCheck stopRequested,
                             size_t perRead, bool observe)
    : gets_(gets),
      window_(window < 1 ? 1 : window),
      stopRequested_(std::move(stopRequested)),
      lists_(perRead) {
  if (observe) observed_.emplace(true, perRead);
  planned_.reserve(_SNMPPortInfo.size());
  done_ = _SNMPPortInfo.empty();
}

void PortLookahead::AskStop() {
  if (stopRequested_ && stopRequested_() && !done_) done_ = stopped_ = true;
}

bool PortLookahead::CanSubmit() {
  return !done_ && submitted_ - taken_ < window_ && gets_.HasRoom();
}

bool PortLookahead::Fill() {
  if (!done_) AskStop();
  bool progress = false;
  while (CanSubmit()) {
    // Planning an element reads the database: a stop that came meanwhile
    // sends nothing more.
    AskStop();
    if (done_) break;
    if (planned_.empty() || nextEntry_ == oids_.size()) {
      // The last planned element has all its GETs: on to the next one,
      // unless the poll ends there or the list does.
      if (!planned_.empty() && planned_.back().failed) {
        done_ = true;
        break;
      }
      if (planned_.size() == _SNMPPortInfo.size()) {
        done_ = true;
        break;
      }
      planned_.push_back(
          PlanElement(planned_.size(), lists_, oids_, observed_ ? &*observed_ : nullptr));
      nextEntry_ = 0;
      progress = true;
      continue;
    }
    const TSNMPPortInfo& device = _SNMPPortInfo[planned_.size() - 1];
    // The community goes out in the system's code page: elements compare its
    // octets with what their operator typed there.
    planned_.back().tickets.push_back(gets_.Submit(
        oids_[nextEntry_], platform::ToAnsiText(device.nm_community), device.no_ipaddr));
    ++nextEntry_;
    ++submitted_;
    progress = true;
  }
  return progress;
}

const PlannedElement* PortLookahead::Plan(size_t d) {
  while (planned_.size() <= d) {
    // Everything before d has been taken, so the engine and the window have room.
    if (!Fill() && planned_.size() <= d) {
      if (stopped_) return nullptr;
      throw std::logic_error("the poll's look-ahead is stuck");
    }
  }
  return &planned_[d];
}

std::optional<std::string> PortLookahead::Take(size_t d, size_t e) {
  while (planned_[d].tickets.size() <= e) {
    if (!Fill() && planned_[d].tickets.size() <= e) {
      if (stopped_) return std::nullopt;
      throw std::logic_error("the poll's look-ahead is stuck");
    }
  }
  const size_t ticket = planned_[d].tickets[e];
  while (!gets_.Ready(ticket)) {
    Fill();
    // Room in the engine is worth waking for only while there is more to send.
    const bool wantRoom = !done_ && submitted_ - taken_ < window_;
    gets_.WaitFor(ticket, wantRoom, kStopCheckEvery);
    // Nothing more to send: Fill no longer asks, so the wait does.
    if (done_ && !gets_.Ready(ticket)) AskStop();
  }
  ++taken_;
  std::optional<std::string> state = gets_.Take(ticket);
  if (!state) done_ = unsent_ = true;
  return state;
}

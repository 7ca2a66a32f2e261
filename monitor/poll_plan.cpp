// The pipelined poll's look-ahead: the same offset, port-list and entry steps
// as the one-at-a-time poll, with their failures kept for the bookkeeping to
// meet at the same point.
#include "monitor/poll_plan.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "monitor/loaded_devices.h"
#include "monitor/port_list.h"
#include "monitor/port_oid.h"
#include "monitor/port_poll.h"
#include "platform/ansi_text.h"

PortLookahead::PortLookahead(GetPool& gets, size_t window, PollStopCheck stopRequested)
    : gets_(gets), window_(window < 1 ? 1 : window), stopRequested_(std::move(stopRequested)) {
  planned_.reserve(_SNMPPortInfo.size());
  done_ = _SNMPPortInfo.empty();
}

void PortLookahead::PlanNext() {
  PlannedElement plan;
  const TSNMPPortInfo& device = _SNMPPortInfo[planned_.size()];
  oids_.clear();
  nextEntry_ = 0;
  try {
    const int32_t offset = InterfaceIndexOffset(device);
    plan.polled = !device.no_port.empty();
    if (plan.polled) {
      const auto ports = ReadPortList(device.id_mgobj);
      plan.noConnection = !ports;
      plan.entries = SplitPortList(ports.value_or(""));
      for (const std::string& entry : plan.entries) {
        try {
          oids_.push_back(IfOperStatusOid(InterfaceIndex(entry, offset)));
        } catch (const std::exception& e) {
          plan.failed = true;
          plan.failedAt = oids_.size();
          plan.failure = e.what();
          break;
        }
      }
    }
  } catch (const std::exception& e) {
    plan.failed = plan.failedBeforePorts = true;
    plan.failure = e.what();
  }
  planned_.push_back(std::move(plan));
}

bool PortLookahead::CanSubmit() {
  return !done_ && submitted_ - taken_ < window_ && gets_.HasRoom();
}

bool PortLookahead::Fill() {
  if (!done_ && stopRequested_ && stopRequested_()) done_ = stopped_ = true;
  bool progress = false;
  while (CanSubmit()) {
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
      PlanNext();
      progress = true;
      continue;
    }
    const TSNMPPortInfo& device = _SNMPPortInfo[planned_.size() - 1];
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
    // Everything before d has been taken, so the pool and the window have room.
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
    // Room in the pool is worth waking for only while there is more to send.
    gets_.WaitFor(ticket, !done_ && submitted_ - taken_ < window_);
  }
  ++taken_;
  return gets_.Take(ticket);
}

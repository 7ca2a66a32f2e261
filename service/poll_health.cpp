// Health text of the service: counts, the first failure, the timing and what
// is wrong, in one line that `systemctl status` shows.
#include "service/poll_health.h"

#include <cstdio>

#include "monitor/get_engine.h"
#include "platform/clock.h"
#include "support/log_file.h"

namespace {

// Turns the state of polling into one line of text, from a PollOutcome after a poll and from
// PollProgress during one. Started, At, Ended and Text share their fields under one mutex. Started
// comes first for each poll, because it resets the counters and the clock that Text measures from;
// after Ended, Text returns an empty string. Both status texts escape control characters as their
// last step, once the foreign text is in.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string LocalTimeText(WallClock::time_point instant) {
  const platform::LocalTime t = platform::ToLocalTime(instant);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string LastCompleteText(const std::optional<WallClock::time_point>& lastComplete) {
  return lastComplete ? "last complete poll " + LocalTimeText(*lastComplete)
                      : std::string("no complete poll yet");
}

std::string OutageText(const ConnectOutage& outage) {
  return "database unreachable since " + LocalTimeText(outage.since) + " (" + outage.reason + ")";
}

}  // namespace

bool PollComplete(const PollOutcome& o, bool stopRequested) {
  // A negative row count means the inventory gave no answer; an inventory of zero rows still
  // counts as complete.
  return o.tally.inventoryRows >= 0 && !stopRequested && !o.outage && !o.tally.shortOfDescriptors;
}

std::string PollStatusText(const PollOutcome& o) {
  std::string text;
  // At most one of these three leads is written, an outage before the others. The shortage of
  // descriptors is tested apart, so it can follow any of them.
  if (o.outage)
    text = OutageText(*o.outage) + "; ";
  else if (o.tally.inventoryRows == 0)
    text = "the inventory lists no elements; ";
  else if (o.tally.inventoryRows > 0 && o.tally.ownElements == 0)
    text = "none of the " + std::to_string(o.tally.inventoryRows) +
           " inventory rows is in this instance's part " + std::to_string(o.partition.part) + "/" +
           std::to_string(o.partition.parts) + "; ";
  if (o.tally.shortOfDescriptors)
    text += std::string("poll ended early: ") + kShortOfDescriptors + "; ";
  text += "cycle " + std::to_string(o.cycleNumber) + ": " + std::to_string(o.tally.elements) +
          " elements, " + std::to_string(o.tally.ports) + " ports, " +
          std::to_string(o.tally.failedPorts) + " failed";
  if (o.tally.failedPorts > 0) text += " (" + o.tally.firstFailure + " no reply)";
  text += ", poll " + Seconds(o.pollSeconds);
  if (o.periodSeconds) text += ", period " + Seconds(*o.periodSeconds);
  text += " (cycle " + std::to_string(o.cycle) + " s), " + LastCompleteText(o.lastComplete);
  return EscapeControlCharacters(text);
}

bool FallsBehind(const PollOutcome& o) {
  // With a cycle of 3 s, a period of 6.0 s is not yet behind and 6.1 s is. The first poll has no
  // period and gives false.
  return o.cycle > 0 && o.periodSeconds && *o.periodSeconds > 2.0 * o.cycle;
}

void PollProgress::Started(int cycleNumber, std::optional<WallClock::time_point> lastComplete) {
  std::lock_guard lock(mutex_);
  running_ = true;
  // The steady clock keeps the elapsed time right when the system time is changed during a poll.
  start_ = std::chrono::steady_clock::now();
  cycleNumber_ = cycleNumber;
  // An element of 0 makes Text report the inventory as loading until At names one.
  element_ = elements_ = ports_ = 0;
  lastComplete_ = lastComplete;
}

void PollProgress::At(int element, int elements, int ports) {
  std::lock_guard lock(mutex_);
  element_ = element;
  elements_ = elements;
  ports_ = ports;
}

void PollProgress::Ended() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

std::string PollProgress::Text() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // The cast drops fractions, so 0.9 s counts as 0 and gives no text.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
            .count();
    // A poll of under a second leaves the line of the poll before it standing.
    if (!running_ || seconds < 1) return {};
    text = "poll " + std::to_string(cycleNumber_) + " under way: ";
    if (element_ == 0)
      text += "loading the inventory";
    else
      text += "element " + std::to_string(element_) + " of " + std::to_string(elements_) + ", " +
              std::to_string(ports_) + " ports";
    text += ", " + std::to_string(seconds) + " s so far, " + LastCompleteText(lastComplete_);
  }
  // The lock is released by now, so looking up the outage does not hold up a thread waiting in At
  // or Ended.
  if (const auto outage = CurrentConnectOutage()) text = OutageText(*outage) + "; " + text;
  return EscapeControlCharacters(text);
}

// Health text of one poll: counts, the first failure and the timing, in one
// line that `systemctl status` shows.
#include "service/poll_health.h"

#include <cstdio>

#include "support/log_file.h"

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

std::string PollStatusText(const PollOutcome& o) {
  std::string text = "cycle " + std::to_string(o.cycleNumber) + ": " +
                     std::to_string(o.tally.elements) + " elements, " +
                     std::to_string(o.tally.ports) + " ports, " +
                     std::to_string(o.tally.failedPorts) + " failed";
  if (o.tally.failedPorts > 0) text += " (" + o.tally.firstFailure + " no reply)";
  text += ", poll " + Seconds(o.pollSeconds);
  if (o.periodSeconds) text += ", period " + Seconds(*o.periodSeconds);
  text += " (cycle " + std::to_string(o.cycle) + " s)";
  return EscapeControlCharacters(text);
}

bool FallsBehind(const PollOutcome& o) {
  return o.cycle > 0 && o.periodSeconds && *o.periodSeconds > 2.0 * o.cycle;
}

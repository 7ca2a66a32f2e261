// The service's health after each poll: the status line for the service
// manager, and whether the poller falls behind its configured cycle.
#pragma once

#include <optional>
#include <string>

#include "monitor/poll_tally.h"

struct PollOutcome {
  int cycleNumber = 0;  // 1 for the first poll of this start
  PollTally tally;
  double pollSeconds = 0;
  std::optional<double> periodSeconds;  // start to start; none for the first poll
  int cycle = 0;                        // the configured cycle length in seconds
};

// "cycle 42: 127 elements, 1016 ports, 8 failed (NE-7 127.0.0.183 no reply),
// poll 9.9 s, period 12.9 s (cycle 3 s)"; control characters of inventory
// text are escaped, so a name cannot add lines to a notify message.
std::string PollStatusText(const PollOutcome& outcome);

// True when the real period is more than twice the configured cycle; a
// cycle of 0 or less runs one poll only and never falls behind.
bool FallsBehind(const PollOutcome& outcome);

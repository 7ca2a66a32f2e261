// The service's health: the status line after each poll and while one runs,
// and whether the poller falls behind its configured cycle.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "db/connect_failure.h"
#include "monitor/poll_options.h"
#include "monitor/poll_tally.h"

using WallClock = std::chrono::system_clock;

struct PollOutcome {
  int cycleNumber = 0;  // 1 for the first poll of this start
  PollTally tally;
  double pollSeconds = 0;
  std::optional<double> periodSeconds;  // start to start; none for the first poll
  int cycle = 0;                        // the configured cycle length in seconds
  PollPartition partition;
  std::optional<ConnectOutage> outage;  // as it stood when the poll ended
  std::optional<WallClock::time_point> lastComplete;
};

// A poll is complete when the inventory answered, no stop or shortage of
// descriptors cut it short and the database was reachable at its end.
bool PollComplete(const PollOutcome& outcome, bool stopRequested);

// "cycle 42: 127 elements, 1016 ports, 8 failed (NE-7 127.0.0.183 no reply),
// poll 9.9 s, period 12.9 s (cycle 3 s), last complete poll 2026-12-17 20:31:05",
// led by what is wrong when something is: the database unreachable since when
// and why, an inventory without elements, none of them in this instance's
// part. Control characters of inventory or server text are escaped, so they
// cannot add lines to a notify message.
std::string PollStatusText(const PollOutcome& outcome);

// True when the real period is more than twice the configured cycle; a
// cycle of 0 or less runs one poll only and never falls behind.
bool FallsBehind(const PollOutcome& outcome);

// The poll under way, written by the service thread between ports and read
// by the thread that sends the status line while the service thread may be
// stuck in a statement or a GET.
class PollProgress {
 public:
  void Started(int cycleNumber, std::optional<WallClock::time_point> lastComplete);
  // element: the element the poll is at (1-based), 0 before the inventory answered.
  void At(int element, int elements, int ports);
  void Ended();
  // "poll 7 under way: element 3 of 12, 41 ports, 14 s so far, last complete
  // poll ...", led by a database outage when there is one; empty when no
  // poll has run for a whole second yet.
  std::string Text() const;

 private:
  mutable std::mutex mutex_;
  bool running_ = false;
  std::chrono::steady_clock::time_point start_;
  int cycleNumber_ = 0, element_ = 0, elements_ = 0, ports_ = 0;
  std::optional<WallClock::time_point> lastComplete_;
};

// Log lines of the port monitor: the timestamp and the caller's text, and the
// line of a database step that could not reconnect.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/log_file.h"

// Appends getNowTimeBar1000() + text to the current hourly log file. A line
// that cannot be written is dropped (WriteLogLine), so the poll goes on.
// While a MonitorLogBatch is open on this thread, the line waits in it.
void MonitorLog(const std::string& text);

// Holds this thread's monitor lines from its creation, each stamped when it
// was logged, and writes them in order when it ends: the lines of one
// element then cost one open of the log file, not one each. A batch that
// holds kMonitorLogBatchLines writes them at once and goes on holding.
// Batches nest; the outermost writes.
inline constexpr size_t kMonitorLogBatchLines = 1000;
class MonitorLogBatch {
 public:
  MonitorLogBatch();
  ~MonitorLogBatch();
  MonitorLogBatch(const MonitorLogBatch&) = delete;
  MonitorLogBatch& operator=(const MonitorLogBatch&) = delete;

 private:
  std::vector<TimedLogText> lines_;
};

// The line of a step that found its connection down and could not make it
// again; the cycle-length step of the service writes it too.
inline constexpr char kReflashDbConnectionFailed[] =
    "> Reflash_SNMPTable, DB connection failed(MYSQL)";
void LogReflashDbConnectionFailed();

// The line of a poll that a stop request ends before the element at ip.
void LogPollStopped(const std::string& ip);
// The line of a poll that an error ends at the element at ip.
void LogPollEnded(const std::string& why, const std::string& ip);

// setup.ini's LOG_UNCHANGED_PORTS for one poll: false leaves out the per-port
// line of each port that neither changed nor failed, the bulk of a quiet
// network's log, and holds back the element-list lines (LogElementLine).
// The poll holds one from its options for its whole walk, so
// the writers deep in the bookkeeping need not be handed it; without one,
// every line is written. Service thread only.
class UnchangedPortLines {
 public:
  explicit UnchangedPortLines(bool written);
  ~UnchangedPortLines();
  UnchangedPortLines(const UnchangedPortLines&) = delete;
  UnchangedPortLines& operator=(const UnchangedPortLines&) = delete;

 private:
  bool before_;
  std::unordered_map<std::string, std::vector<std::string>> heldBefore_;
};
// Whether the per-port line of a polled port of element id is written:
// changed is true when the port has an event or a state row to write, state
// is its reply. A line that is wanted first writes the element's list line
// if it is held (LogElementLine).
bool PortLineWanted(bool changed, const std::string& state, const std::string& id);

// The element-list line of element id at the inventory load. Written at
// once, unless unchanged port lines are left out: then it is held until the
// first port line of that element that tells a change or a failure, so an
// element whose ports all stayed as they were writes no line at all (at 8
// ports per element the list line is most of a quiet poll's log). What is
// still held is dropped when the poll ends.
void LogElementLine(const std::string& id, const std::string& text);

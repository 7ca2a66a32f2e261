// Log lines of the port monitor: every line starts with the timestamp.
// A line the log cannot take is dropped by the writer, never raised here.
#include "monitor/monitor_log.h"

#include <utility>

#include "support/log_file.h"

namespace {

// The lines of the outermost batch open on this thread.
thread_local std::vector<TimedLogText>* heldLines = nullptr;

// LOG_UNCHANGED_PORTS of the poll under way.
bool unchangedPortLines = true;
// The element-list lines held back while unchangedPortLines is false, by
// element id (an id listed twice holds both lines).
std::unordered_map<std::string, std::vector<std::string>> heldElementLines;

void WriteHeld(std::vector<TimedLogText>& lines) {
  try {
    WriteTimedLogLines(lines);
  } catch (...) {
    // Out of memory while writing: the lines are lost, the poll goes on.
  }
  lines.clear();
}

}  // namespace

void MonitorLog(const std::string& text) {
  if (heldLines == nullptr) {
    WriteLogLine(getNowTimeBar1000() + text);
    return;
  }
  heldLines->push_back({platform::LocalNow(), text});
  if (heldLines->size() >= kMonitorLogBatchLines) WriteHeld(*heldLines);
}

MonitorLogBatch::MonitorLogBatch() {
  if (heldLines == nullptr) heldLines = &lines_;
}

MonitorLogBatch::~MonitorLogBatch() {
  if (heldLines != &lines_) return;
  heldLines = nullptr;
  WriteHeld(lines_);
}

UnchangedPortLines::UnchangedPortLines(bool written)
    : before_(unchangedPortLines), heldBefore_(std::move(heldElementLines)) {
  unchangedPortLines = written;
  heldElementLines.clear();
}

UnchangedPortLines::~UnchangedPortLines() {
  unchangedPortLines = before_;
  heldElementLines = std::move(heldBefore_);
}

bool PortLineWanted(bool changed, const std::string& state, const std::string& id) {
  if (unchangedPortLines) return true;
  if (!changed && state != "Error") return false;
  const auto held = heldElementLines.find(id);
  if (held != heldElementLines.end()) {
    for (const std::string& line : held->second) MonitorLog(line);
    heldElementLines.erase(held);
  }
  return true;
}

void LogElementLine(const std::string& id, const std::string& text) {
  if (unchangedPortLines)
    MonitorLog(text);
  else
    heldElementLines[id].push_back(text);
}

void LogReflashDbConnectionFailed() { MonitorLog(std::string("  ") + kReflashDbConnectionFailed); }

void LogPollStopped(const std::string& ip) {
  MonitorLog(std::string("  ") + "SNMPProcess stop requested, the rest of the poll is skipped[" +
             ip + "]");
}

void LogPollEnded(const std::string& why, const std::string& ip) {
  MonitorLog(std::string("  ") + "SNMPProcess " + why + "[" + ip + "]");
}

// Log lines of the port monitor: every line starts with the timestamp.
// A line the log cannot take is dropped by the writer, never raised here.
#include "monitor/monitor_log.h"

#include "support/log_file.h"

namespace {

// The texts of the outermost batch open on this thread.
thread_local std::vector<std::string>* heldTexts = nullptr;

}  // namespace

void MonitorLog(const std::string& text) {
  if (heldTexts != nullptr) return heldTexts->push_back(text);
  WriteLogLine(getNowTimeBar1000() + text);
}

MonitorLogBatch::MonitorLogBatch() {
  if (heldTexts == nullptr) heldTexts = &texts_;
}

MonitorLogBatch::~MonitorLogBatch() {
  if (heldTexts != &texts_) return;
  heldTexts = nullptr;
  try {
    WriteStampedLogLines(texts_);
  } catch (...) {
    // Out of memory while writing: the lines are lost, the poll goes on.
  }
}

bool _LogUnchangedPorts = true;

bool PortLineWanted(bool changed, const std::string& state) {
  return _LogUnchangedPorts || changed || state == "Error";
}

void LogReflashDbConnectionFailed() { MonitorLog(std::string("  ") + kReflashDbConnectionFailed); }

void LogPollStopped(const std::string& ip) {
  MonitorLog(std::string("  ") + "SNMPProcess stop requested, the rest of the poll is skipped[" +
             ip + "]");
}

void LogPollEnded(const std::string& why, const std::string& ip) {
  MonitorLog(std::string("  ") + "SNMPProcess " + why + "[" + ip + "]");
}

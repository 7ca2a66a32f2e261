// Log line helper of the port monitor: every line starts with the timestamp.
// Write errors pass through to the cycle loop, which reports them.
#include "monitor/monitor_log.h"

#include "support/log_file.h"

void MonitorLog(const std::string& text) { WriteLogLine(getNowTimeBar1000() + text); }

void LogReflashDbConnectionFailed() { MonitorLog(std::string("  ") + kReflashDbConnectionFailed); }

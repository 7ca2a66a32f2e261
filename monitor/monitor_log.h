// Log line helper of the port monitor: the timestamp and the caller's text.
#pragma once

#include <string>

// Appends getNowTimeBar1000() + text to the current hourly log file. A line
// that cannot be written is dropped (WriteLogLine), so the poll goes on.
void MonitorLog(const std::string& text);

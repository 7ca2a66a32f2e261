// Log line helper of the port monitor: the timestamp and the caller's text.
#pragma once

#include <string>

// Appends getNowTimeBar1000() + text to the current hourly log file. A log
// file that cannot be written throws, as every log write of the service does.
void MonitorLog(const std::string& text);

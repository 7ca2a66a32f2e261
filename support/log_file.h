// Hourly log file beside the executable: the timestamp text, the name of the
// current hour's file, and the append of one line (open, seek, write, close).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

// Local time as "YYYY-MM-DD hh:mm:ss.zzz" (23 characters).
std::string getNowTimeBar1000();

// <exe folder>/log/Tresk_SNMP_Log/YYYY/YYYYMM/YYYYMMDD/YYYYMMDD hh Tresk_SNMP_Log.log
std::string Get_LogFFN();

// Appends Msg, its control characters escaped, and CR LF. Throws
// std::runtime_error with the "Cannot open file ..." / "Cannot create file
// ..." text when it cannot write.
void SaveLogMessage(const std::string& FileName, const std::string& Msg);
// The same for several messages, in order, with one open of the file.
void SaveLogMessages(const std::string& FileName, const std::vector<std::string>& Msgs);

// Text with every control character (below 0x20, and 0x7F) written as \r,
// \n, \t or \xHH, so that names, addresses and messages from outside cannot
// end a log line early or forge one; all other bytes, UTF-8 included, stay.
std::string EscapeControlCharacters(std::string_view text);

// The same two texts for a given local time and executable folder (ending
// with the path separator).
std::string TimeBar1000(const platform::LocalTime& time);
std::string LogFileName(const std::string& exeFolder, const platform::LocalTime& time);

// SaveLogMessage(Get_LogFFN(), line): the road of every log line of the
// service. A line that cannot be written is dropped rather than raised, so
// that a full or broken log disk never stops the monitoring: the system log
// hears of the first line dropped and of the first written again after
// drops. Returns whether the line was written.
bool WriteLogLine(const std::string& line);
// A line's text and the time it was made, for writing later.
struct TimedLogText {
  platform::LocalTime time;
  std::string text;
};
// The same for several lines, each stamped with its own time and written to
// its hour's file: the lines of one hour take one open and one append. Lines
// of an hour that cannot be written are dropped together. Returns whether
// all were written.
bool WriteTimedLogLines(const std::vector<TimedLogText>& lines);

// Hourly log file beside the executable: timestamp text, file name of the
// current hour, and the append of one line under an exclusive open.
#include "support/log_file.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/ansi_text.h"
#include "platform/fs.h"
#include "platform/system_log.h"

namespace {

// Lines dropped since the last one written. Log lines are written by one
// thread at a time; the atomic keeps a stray second writer harmless.
std::atomic<std::uint64_t> droppedLines{0};

std::string Format(const char* format, int a, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0,
                   int g = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d, e, f, g);
  return buffer;
}

}  // namespace

std::string TimeBar1000(const platform::LocalTime& t) {
  return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
}

std::string LogFileName(const std::string& exeFolder, const platform::LocalTime& t) {
  const char sep = platform::PathSeparator();
  const std::string ymd = Format("%.4d%.2d%.2d", t.year, t.month, t.day);
  return exeFolder + "log" + sep + "Tresk_SNMP_Log" + sep + Format("%.4d", t.year) + sep +
         Format("%.4d%.2d", t.year, t.month) + sep + ymd + sep + ymd + " " +
         Format("%.2d", t.hour) + " Tresk_SNMP_Log.log";
}

std::string getNowTimeBar1000() { return TimeBar1000(platform::LocalNow()); }

std::string Get_LogFFN() { return LogFileName(platform::ExeFolder(), platform::LocalNow()); }

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

void SaveLogMessage(const std::string& FileName, const std::string& Msg) {
  SaveLogMessages(FileName, {Msg});
}

void SaveLogMessages(const std::string& FileName, const std::vector<std::string>& Msgs) {
  // The line end is the writer's alone: text from outside (inventory rows,
  // server and element replies) reaches it inside the message. The bytes are
  // those of the system's narrow encoding, which log readers there expect.
  std::string lines;
  for (const std::string& msg : Msgs) lines += EscapeControlCharacters(msg) + "\r\n";
  lines = platform::ToAnsiText(lines);
  // The file this thread appended to last existed, folder and all: the
  // next append of the hour goes straight to the open. Should the open
  // fail, the whole road below runs again and tells why.
  thread_local std::string lastWritten;
  if (FileName == lastWritten) {
    platform::ExclusiveFile file;
    std::string error;
    if (file.Open(FileName, error)) {
      if (!file.Append(lines, error))
        throw std::runtime_error("Cannot open file \"" + FileName + "\". " + error);
      return;
    }
    lastWritten.clear();
  }
  const std::size_t cut = FileName.find_last_of(platform::PathSeparator());
  if (cut != std::string::npos && !platform::FileExists(FileName.substr(0, cut + 1)))
    platform::MakeFolders(FileName.substr(0, cut + 1));

  const bool existed = platform::FileExists(FileName);
  const char* failure = existed ? "Cannot open file \"" : "Cannot create file \"";
  platform::ExclusiveFile file;
  std::string error;
  if (!file.Open(FileName, error) || !file.Append(lines, error))
    throw std::runtime_error(failure + FileName + "\". " + error);
  lastWritten = FileName;
}

namespace {

// The lines go in whole or not at all: the append cuts back what it could
// not finish.
bool WriteLines(const std::string& fileName, const std::vector<std::string>& lines) {
  try {
    SaveLogMessages(fileName, lines);
  } catch (const std::exception& e) {
    // One report per outage: a full disk would otherwise flood the system
    // log with a report for every line of every poll.
    if (droppedLines.fetch_add(lines.size()) == 0)
      platform::ReportSystemEvent(
          platform::SystemLogLevel::Error, platform::SystemLogSource(),
          std::string("Log lines are dropped until the log can be written again: ") + e.what());
    return false;
  }
  if (const std::uint64_t dropped = droppedLines.exchange(0))
    platform::ReportSystemEvent(
        platform::SystemLogLevel::Notice, platform::SystemLogSource(),
        "The log is written again; " + std::to_string(dropped) + " lines were dropped");
  return true;
}

}  // namespace

bool WriteLogLine(const std::string& line) { return WriteLines(Get_LogFFN(), {line}); }

bool WriteTimedLogLines(const std::vector<TimedLogText>& lines) {
  bool written = true;
  const std::string folder = platform::ExeFolder();
  std::vector<std::string> group;
  std::string groupFile;
  for (const TimedLogText& line : lines) {
    // A batch that runs over the hour goes on in the next hour's file.
    std::string file = LogFileName(folder, line.time);
    if (file != groupFile && !group.empty()) {
      written = WriteLines(groupFile, group) && written;
      group.clear();
    }
    groupFile = std::move(file);
    group.push_back(TimeBar1000(line.time) + line.text);
  }
  if (!group.empty()) written = WriteLines(groupFile, group) && written;
  return written;
}

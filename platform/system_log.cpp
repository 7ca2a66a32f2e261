// The system log's source name and its error shorthand: the part that only
// builds on ReportSystemEvent and the executable's path.
#include "platform/system_log.h"

#include "platform/fs.h"

namespace platform {
namespace {

std::string& SourceSetting() {
  static std::string source;
  return source;
}

}  // namespace

void ReportSystemError(const std::string& source, const std::string& message) {
  ReportSystemEvent(SystemLogLevel::Error, source, message);
}

void SetSystemLogSource(const std::string& source) { SourceSetting() = source; }

std::string SystemLogSource() {
  if (!SourceSetting().empty()) return SourceSetting();
  // Windows takes either slash between folders, POSIX only its own.
  const char* separators = PathSeparator() == '/' ? "/" : "\\/";
  const std::string exe = ExeFullPath();
  return exe.substr(exe.find_last_of(separators) + 1);
}

}  // namespace platform

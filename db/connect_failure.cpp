// System-log reports of failed database connects: one line per new reason,
// none while the reason stays the same from cycle to cycle.
#include "db/connect_failure.h"

#include <mutex>

#include "platform/system_log.h"
#include "support/metrics.h"

namespace {

// Guards both reported and outage, which change together.
std::mutex reportedMutex;
std::string reported;  // the last reason told; empty while connects succeed
std::optional<ConnectOutage> outage;

}  // namespace

std::string MaskSecret(std::string text, const std::string& secret) {
  // An empty secret would match at every position, and the loop would never end.
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
    text.replace(at, secret.size(), "****");
  return text;
}

void ReportConnectFailure(const std::string& target, const std::string& reason,
                          const std::string& password) {
  // The target is masked as well: with password "tiger", "inv on db:3306 as tiger" becomes "inv on
  // db:3306 as ****".
  const std::string failure = MaskSecret(target + ": " + reason, password);
  const std::string text = "Cannot connect to the database " + failure;
  // Ahead of the early return below, so repeated failures count too.
  CountDbError(DbErrorKind::Connect);
  Metrics().databaseUp = 0;
  {
    std::lock_guard lock(reportedMutex);
    // Only the first failure sets the start time; later ones replace just the reason.
    if (!outage) outage = ConnectOutage{std::chrono::system_clock::now(), {}};
    outage->reason = failure;
    if (text == reported) return;
    // Stored before the lock is released, so a second thread with the same reason stays silent
    // while this one writes the line.
    reported = text;
  }
  platform::ReportSystemEvent(platform::SystemLogLevel::Error, platform::SystemLogSource(), text);
}

void ReportConnected(const std::string& target) {
  Metrics().databaseUp = 1;
  {
    std::lock_guard lock(reportedMutex);
    outage.reset();
    if (reported.empty()) return;
    // Once cleared, the same reason is reported again in the next outage.
    reported.clear();
  }
  platform::ReportSystemEvent(platform::SystemLogLevel::Notice, platform::SystemLogSource(),
                              "Connected to the database " + target + " again");
}

std::optional<ConnectOutage> CurrentConnectOutage() {
  std::lock_guard lock(reportedMutex);
  return outage;
}

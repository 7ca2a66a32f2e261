// The service object of the framework: the control-code queue between the
// control handler and the service thread, and the status reports.
#include "platform/service.h"

#include <exception>

#include "platform/system_log.h"

namespace platform {

// Runs the service's work on one thread and feeds it control codes through a queue. Controller
// adds a code and wakes the waiting side; ProcessRequests takes the codes in order, and HandleOne
// turns them into status reports, a stop or a pause. Queue and status share one mutex, while the
// health text has its own. Without a reporter the status is still kept, but nothing is sent out.
const char* ServiceStatusText(ServiceStatus status) {
  switch (status) {
    case ServiceStatus::Stopped:
      return "Stopped";
    case ServiceStatus::StartPending:
      return "Start pending";
    case ServiceStatus::StopPending:
      return "Stop pending";
    case ServiceStatus::Running:
      return "Running";
    case ServiceStatus::ContinuePending:
      return "Continue pending";
    case ServiceStatus::PausePending:
      return "Pause pending";
    case ServiceStatus::Paused:
      return "Paused";
  }
  return "Unknown";
}

ServiceBase::ServiceBase(std::string name, std::string displayName)
    : name_(std::move(name)), displayName_(std::move(displayName)) {}

void ServiceBase::Controller(int code) {
  // Raised before the code is queued, so the flag is already set when the service thread takes the
  // code.
  if (code == kControlStop || code == kControlShutdown) stopRequested_ = true;
  {
    std::lock_guard lock(mutex_);
    codes_.push_back(code);
  }
  queued_.notify_one();
}

ServiceStatus ServiceBase::Status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void ServiceBase::ReportStatus(ServiceStatus status) {
  {
    std::lock_guard lock(mutex_);
    status_ = status;
  }
  // Reported after the lock is released, so a slow reporter does not hold up Controller or Status.
  if (!reporter_) return;
  std::string error;
  if (!reporter_->Report(status, error)) ReportSystemError(name_, error);
}

void ServiceBase::Heartbeat() {
  const Clock::time_point now = Clock::now();
  lastHeartbeat_ = now.time_since_epoch().count();
  // The time stamp above moves on every call, but the reporter hears of it at most once a second.
  if (!reporter_ || now - lastAlive_ < std::chrono::seconds(1)) return;
  lastAlive_ = now;
  reporter_->Alive();
}

int64_t ServiceBase::MillisecondsSinceHeartbeat() const {
  const Clock::time_point last{Clock::duration(lastHeartbeat_.load())};
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count();
}

bool ServiceBase::ExtendStop(int64_t microseconds) {
  // Under the lock that orders the status reports, so that no extension
  // follows the stop-pending report on the manager's side.
  std::lock_guard lock(mutex_);
  if (status_ == ServiceStatus::StopPending || status_ == ServiceStatus::Stopped) return false;
  if (reporter_) reporter_->ExtendStop(microseconds);
  return true;
}

void ServiceBase::ReportHealth(const std::string& text) {
  if (!reporter_) return;
  std::lock_guard lock(healthMutex_);
  reporter_->Describe(text);
  healthSent_ = text;
  healthSentAt_ = Clock::now();
}

void ServiceBase::RefreshHealth() {
  if (!reporter_) return;
  const std::string text = LiveHealthText();
  if (text.empty()) return;
  std::lock_guard lock(healthMutex_);
  const Clock::time_point now = Clock::now();
  // A changed text that comes within a second of the last one is not recorded as sent, so a later
  // call can still send it.
  if (text == healthSent_ || now - healthSentAt_ < std::chrono::seconds(1)) return;
  reporter_->Describe(text);
  healthSent_ = text;
  healthSentAt_ = now;
}

// False means the service is now paused and the caller must halt; any other code, unknown ones
// included, gives true.
bool ServiceBase::HandleOne(int code) {
  switch (code) {
    case kControlStop:
    case kControlShutdown:
      ReportStatus(ServiceStatus::StopPending);
      terminated_ = true;
      return true;
    case kControlPause:
      ReportStatus(ServiceStatus::PausePending);
      ReportStatus(ServiceStatus::Paused);
      return false;
    case kControlContinue:
      ReportStatus(ServiceStatus::ContinuePending);
      ReportStatus(ServiceStatus::Running);
      return true;
    case kControlInterrogate:
      ReportStatus(Status());
      return true;
    default:
      return true;
  }
}

// Waits for the first code only if asked, then empties the queue and returns, except that a pause
// blocks until continue, stop or shutdown. With pause, interrogate, continue queued, it reports
// Paused twice, then Running, and returns.
void ServiceBase::ProcessRequests(bool waitForMessage) {
  bool paused = false;
  for (;;) {
    int code;
    {
      std::unique_lock lock(mutex_);
      if (codes_.empty()) {
        if (!waitForMessage && !paused) return;
        queued_.wait(lock, [this] { return !codes_.empty(); });
      }
      code = codes_.front();
      codes_.pop_front();
    }
    if (paused) {
      // Halted: only what ends the halt counts; a stop must not be lost while
      // paused, or the service could never be stopped from there.
      if (code != kControlContinue && code != kControlStop && code != kControlShutdown) {
        if (code == kControlInterrogate) HandleOne(code);
        continue;
      }
      paused = false;
    }
    if (!HandleOne(code)) paused = true;
    waitForMessage = false;
  }
}

void ServiceBase::RunServiceThread() {
  // Starts the heartbeat age at zero, so it is not measured from an unset stamp before the first
  // Heartbeat.
  lastHeartbeat_ = Clock::now().time_since_epoch().count();
  ReportStatus(ServiceStatus::StartPending);
  ReportStatus(ServiceStatus::StartPending);
  ReportStatus(ServiceStatus::Running);
  try {
    Execute();
    // Handles codes still queued when Execute returns; it waits here only if one of them is a
    // pause.
    ProcessRequests(false);
  } catch (const std::exception& e) {
    failureText_ = std::string("Service failed on execute: ") + e.what();
    ReportSystemError(name_, failureText_);
  } catch (...) {
    failureText_ = "Service failed on execute: unknown error";
    ReportSystemError(name_, failureText_);
  }
}

}  // namespace platform

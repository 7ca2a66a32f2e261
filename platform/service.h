// The service framework's service object: status reports, and the control
// codes that the control handler queues for the service thread to handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace platform {

enum class ServiceStatus {
  Stopped,
  StartPending,
  StopPending,
  Running,
  ContinuePending,
  PausePending,
  Paused,
};

const char* ServiceStatusText(ServiceStatus status);

// Control codes as the service manager sends them; other values are ignored.
enum ServiceControl : int {
  kControlStop = 1,
  kControlPause = 2,
  kControlContinue = 3,
  kControlInterrogate = 4,
  kControlShutdown = 5,
};

// Where status reports go: the service manager, or nowhere in a console run.
class StatusReporter {
 public:
  virtual ~StatusReporter() = default;
  // False with the system's text when the manager refuses the report.
  virtual bool Report(ServiceStatus status, std::string& error) = 0;
  // The service thread made progress: the manager's watchdog is fed.
  virtual void Alive() {}
  // A stop is under way: the manager waits this much longer before it
  // gives up on the process (the analogue of a wait hint).
  virtual void ExtendStop(int64_t microseconds) { (void)microseconds; }
  // A line on the service's health, shown with its status.
  virtual void Describe(const std::string& text) { (void)text; }
  // Messages the manager's full queue made the reporter drop so far.
  virtual uint64_t Dropped() const { return 0; }
};

// A control handler as the service manager calls it: with the code only.
using ServiceControlHandler = void (*)(int code);

class ServiceBase {
 public:
  ServiceBase(std::string name, std::string displayName);
  virtual ~ServiceBase() = default;
  ServiceBase(const ServiceBase&) = delete;
  ServiceBase& operator=(const ServiceBase&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& DisplayName() const { return displayName_; }

  // Safe on any thread; only queues the code.
  void Controller(int code);

  // The handler that the host registers for this service; it must hand the
  // code to Controller of the one service object.
  virtual ServiceControlHandler GetServiceController() const = 0;

  // Service thread: handles the queued codes in order. With waitForMessage it
  // first waits until one is queued. A pause halts here until a continue
  // (or a stop or shutdown) arrives.
  void ProcessRequests(bool waitForMessage);

  // True once a stop or shutdown request has been handled.
  bool Terminated() const { return terminated_; }
  // True from the moment a stop or shutdown request is queued, before the
  // service thread handles it; safe on any thread. Long work asks it to end
  // early; the loop still ends by Terminated, when the queue is handled.
  bool StopRequested() const { return stopRequested_; }
  ServiceStatus Status() const;

  void SetStatusReporter(StatusReporter* reporter) { reporter_ = reporter; }
  // Any thread: messages to the manager dropped so far (StatusReporter::Dropped).
  uint64_t DroppedReports() const { return reporter_ ? reporter_->Dropped() : 0; }
  void ReportStatus(ServiceStatus status);

  // Service thread: it made progress (a one-second tick, a port of the
  // poll). The reporter hears of it at most once a second.
  void Heartbeat();
  // Any thread: milliseconds since the last Heartbeat, or since the service
  // thread started when there was none.
  int64_t MillisecondsSinceHeartbeat() const;
  // Any thread: asks the manager for more time to stop, until the service
  // thread has reported the stop pending; false from then on.
  bool ExtendStop(int64_t microseconds);
  // Service thread: a line on the service's health for the manager, at once.
  void ReportHealth(const std::string& text);
  // The host's own thread, every tick: the service's live health line
  // (LiveHealthText) when it is new, at most once a second, so that a poll
  // stuck in a statement is seen while it lasts.
  void RefreshHealth();

  // The service thread's whole life: start pending twice, running, Execute,
  // the codes still queued, then stopped. An error that escapes Execute is
  // written to the system log as "Service failed on execute: <message>" and
  // kept in FailureText.
  void RunServiceThread();
  const std::string& FailureText() const { return failureText_; }

 protected:
  // The service's work; when it returns, the service stops.
  virtual void Execute() = 0;
  // Any thread: the health line as it stands now; empty to leave the last
  // one standing.
  virtual std::string LiveHealthText() const { return {}; }

 private:
  bool HandleOne(int code);  // false when it was a pause that must wait

  std::string name_, displayName_;
  StatusReporter* reporter_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<int> codes_;
  ServiceStatus status_ = ServiceStatus::Stopped;
  bool terminated_ = false;  // service thread only
  std::atomic<bool> stopRequested_{false};
  std::string failureText_;
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> lastHeartbeat_{Clock::now().time_since_epoch().count()};
  Clock::time_point lastAlive_{};  // service thread only
  std::mutex healthMutex_;         // orders the health lines of both threads
  std::string healthSent_;
  Clock::time_point healthSentAt_{};
};

}  // namespace platform

// The service framework's control queue: which status reports each queued
// control code gives, pause halting the service thread, failures of Execute.
#include "platform/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/service_host.h"

namespace {

using platform::ServiceStatus;
using S = ServiceStatus;

// Keeps each reported status in order, repeats included. The lock is needed because reports can
// come from a service thread while the test thread uses the same object. Report returns true and
// leaves the error text alone, so no test here sees a failed report.
class Recorder : public platform::StatusReporter {
 public:
  bool Report(ServiceStatus status, std::string&) override {
    std::lock_guard lock(mutex_);
    reports_.push_back(status);
    return true;
  }
  // Returns a copy made under the lock, so a caller can compare it while another thread goes on
  // reporting.
  std::vector<ServiceStatus> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<ServiceStatus> reports_;
};

class ScriptedService : public platform::ServiceBase {
 public:
  // Members are constructed before this body runs, so the base gets the address of a live
  // recorder. Each service owns its own, so it starts with an empty list.
  ScriptedService() : ServiceBase("Test_Service", "Test Service") { SetStatusReporter(&recorder); }
  std::function<void(ScriptedService&)> body;
  Recorder recorder;
  platform::ServiceControlHandler GetServiceController() const override { return nullptr; }

 protected:
  // Calling an empty std::function throws std::bad_function_call, so a test that runs the service
  // thread must set body first. Tests that only call ProcessRequests can leave it empty.
  void Execute() override { body(*this); }
};

struct QueueCase {
  const char* what;
  std::vector<int> codes;  // queued before the service thread handles them
  // Only what handling the codes adds; the test puts its own leading Running in front.
  std::vector<ServiceStatus> reports;
  // Checked twice: against StopRequested before the queue is handled and against Terminated after
  // it.
  bool terminated;
};

TEST(ServiceControlQueue, CodesAreHandledInOrderOnTheServiceThread) {
  const QueueCase cases[] = {
      {"stop", {platform::kControlStop}, {S::StopPending}, true},
      {"shutdown", {platform::kControlShutdown}, {S::StopPending}, true},
      {"pause then continue",
       {platform::kControlPause, platform::kControlContinue},
       {S::PausePending, S::Paused, S::ContinuePending, S::Running},
       false},
      {"stop while paused ends the halt",
       {platform::kControlPause, platform::kControlStop},
       {S::PausePending, S::Paused, S::StopPending},
       true},
      {"interrogate while paused reports paused",
       {platform::kControlPause, platform::kControlInterrogate, platform::kControlContinue},
       {S::PausePending, S::Paused, S::Paused, S::ContinuePending, S::Running},
       false},
      {"interrogate", {platform::kControlInterrogate}, {S::Running}, false},
      {"unknown codes are ignored", {0, 128, 255}, {}, false},
  };
  for (const QueueCase& c : cases) {
    ScriptedService service;
    // Gives the queue a status to start from. It is also the first recorded report, and the one a
    // lone interrogate repeats.
    service.ReportStatus(S::Running);
    for (int code : c.codes) service.Controller(code);
    // Seen at once by work that asks, while the queue still decides when the
    // service thread ends.
    EXPECT_EQ(service.StopRequested(), c.terminated) << c.what;
    EXPECT_FALSE(service.Terminated()) << c.what;
    // Handles all queued codes in one call. A case that pauses must also queue a continue or a
    // stop, or the call would halt here for good: pause, interrogate, continue gives PausePending,
    // Paused, Paused again, ContinuePending, Running.
    service.ProcessRequests(false);
    std::vector<ServiceStatus> expected{S::Running};
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(service.recorder.Reports(), expected) << c.what;
    EXPECT_EQ(service.Terminated(), c.terminated) << c.what;
  }
}

TEST(ServiceControlQueue, PauseHaltsTheServiceThreadUntilContinueFromAnotherThread) {
  ScriptedService service;
  // Queued before the thread starts, so a ProcessRequests that does not wait for messages still
  // finds it.
  service.Controller(platform::kControlPause);
  std::thread serviceThread([&] { service.ProcessRequests(false); });
  // Waits at most about 5 s (500 times 10 ms). If the pause never shows, the check below fails,
  // but the continue is still sent so that the join can return.
  for (int i = 0; i < 500 && service.Status() != S::Paused; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(service.Status(), S::Paused);
  service.Controller(platform::kControlContinue);
  serviceThread.join();
  EXPECT_EQ(service.Status(), S::Running);
}

TEST(ServiceControlQueue, WaitingForAMessageReturnsOnceOneWasHandled) {
  ScriptedService service;
  std::thread sender([&] { service.Controller(platform::kControlStop); });
  // The stop may arrive before or during this call, and the call must return with it handled in
  // both orders.
  service.ProcessRequests(true);
  sender.join();
  EXPECT_TRUE(service.Terminated());
}

TEST(ServiceThread, ReportsStartAndRunsExecuteUntilStopped) {
  ScriptedService service;
  int rounds = 0;
  service.body = [&](ScriptedService& s) {
    while (!s.Terminated()) {
      // The stop is queued in the third round and handled by the ProcessRequests right below, so
      // the loop condition ends the loop with rounds at 3.
      if (++rounds == 3) s.Controller(platform::kControlStop);
      s.ProcessRequests(false);
    }
  };
  service.RunServiceThread();
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(
      service.recorder.Reports(),
      (std::vector<ServiceStatus>{S::StartPending, S::StartPending, S::Running, S::StopPending}));
  EXPECT_EQ(service.FailureText(), "");
}

TEST(ServiceThread, AnErrorEscapingExecuteIsTheFailureText) {
  ScriptedService service;
  service.body = [](ScriptedService&) { throw std::runtime_error("no such column NO_SNMP_CYCLE"); };
  service.RunServiceThread();
  // The exception must not leave RunServiceThread; its what() text follows a fixed prefix.
  EXPECT_EQ(service.FailureText(), "Service failed on execute: no such column NO_SNMP_CYCLE");
}

TEST(Switches, DashOrSlashAnyCaseAnyPosition) {
  using platform::HasSwitch;
  EXPECT_TRUE(HasSwitch({"-install"}, "INSTALL"));
  EXPECT_TRUE(HasSwitch({"x", "/InStAlL"}, "INSTALL"));
  EXPECT_TRUE(HasSwitch({"/SILENT", "-INSTALL"}, "SILENT"));
  EXPECT_FALSE(HasSwitch({"INSTALL"}, "INSTALL"));
  // Just one leading character is taken off, so the name compared here is "-install". The whole
  // name must match, which also rules out the two cases below.
  EXPECT_FALSE(HasSwitch({"--install"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({"-installer"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({"-UNINSTALL"}, "INSTALL"));
  EXPECT_FALSE(HasSwitch({}, "CONSOLE"));
}

}  // namespace

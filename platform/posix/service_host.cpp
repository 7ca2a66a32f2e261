// The service application on Linux: a systemd unit for install and uninstall,
// notify messages as status reports, SIGTERM and Ctrl+C as the stop request.
#include "platform/service_host.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/common/install_switches.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/posix/errno_text.h"
#include "platform/posix/unit_folder.h"
#include "platform/process.h"
#include "platform/service_notify.h"
#include "platform/service_unit.h"
#include "platform/system_log.h"

namespace platform {
namespace {

const char kWantsFolder[] = "multi-user.target.wants";

bool UnitFolderRedirected() { return GetEnvironment("TRESK_SYSTEMD_UNIT_DIR").has_value(); }

// Tells a running systemd that its unit files changed; not for a redirected
// folder, which systemd does not read.
void ReloadServiceManager() {
  struct stat info {};
  if (UnitFolderRedirected() || stat("/run/systemd/system", &info) != 0) return;
  RunProgram("/bin/systemctl", {"daemon-reload"}, 30000);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class NotifyReporter : public StatusReporter {
 public:
  NotifyReporter(std::string socketPath, std::string source)
      : socketPath_(std::move(socketPath)), source_(std::move(source)) {}
  bool Report(ServiceStatus status, std::string& error) override {
    std::string message;
    if (status == ServiceStatus::Running) message = "READY=1\n";
    if (status == ServiceStatus::StopPending) message = "STOPPING=1\n";
    message += std::string("STATUS=") + ServiceStatusText(status);
    return Sent(SendNotify(socketPath_, message, error));
  }
  void Alive() override { Send("WATCHDOG=1"); }
  void ExtendStop(int64_t microseconds) override {
    Send("EXTEND_TIMEOUT_USEC=" + std::to_string(microseconds));
  }
  void Describe(const std::string& text) override { Send("STATUS=" + text); }
  uint64_t Dropped() const override { return dropped_; }

 private:
  // A lost ping or line is no fault of the service: the manager sees the
  // next one, and only a refused status report goes to the system log.
  void Send(const std::string& message) {
    std::string error;
    Sent(SendNotify(socketPath_, message, error));
  }
  // A manager that does not read its queue must not stop the monitoring:
  // the message is dropped and counted, the first drop reported, and the
  // next message tried as usual.
  bool Sent(NotifyOutcome outcome) {
    if (outcome != NotifyOutcome::QueueFull) return outcome == NotifyOutcome::Sent;
    if (dropped_++ == 0)
      ReportSystemEvent(SystemLogLevel::Warning, source_,
                        "The service manager does not read its notify socket (" + socketPath_ +
                            "): a status message was dropped; later drops are only counted");
    return true;
  }
  std::string socketPath_;
  std::string source_;
  // The service thread and the main thread both send.
  std::atomic<uint64_t> dropped_{0};
};

// How long the service thread may go without progress before a stop stops
// waiting for it: the manager's watchdog period when it set one.
int64_t HungAfterMilliseconds() {
  auto watchdog = GetEnvironment("WATCHDOG_USEC");
  if (watchdog) {
    char* end = nullptr;
    const long long usec = strtoll(watchdog->c_str(), &end, 10);
    if (end && *end == '\0' && usec > 0) return usec / 1000;
  }
  return int64_t{kWatchdogSeconds} * 1000;
}

sigset_t StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  return stops;
}

bool RunsTheService(const std::vector<std::string>& args) {
  return !HasSwitch(args, "INSTALL") && !HasSwitch(args, "UNINSTALL");
}

int RunInForeground(ServiceBase& service) {
  // Blocked here, the stop signals stay blocked in the service thread too and
  // reach only the wait below.
  sigset_t stops = StopSignals(), previous;
  pthread_sigmask(SIG_BLOCK, &stops, &previous);

  // While a stop waits for the port under way, the manager is asked for
  // more time every few seconds, as long as the service thread was seen
  // making progress within the watchdog period: a long poll ends cleanly, a
  // hung one is killed when the last extension runs out.
  constexpr int64_t kExtendEveryMs = 3000;
  constexpr int64_t kExtendByUsec = 10 * 1000 * 1000;
  const int64_t hungAfterMs = HungAfterMilliseconds();
  bool stopping = false;
  int64_t msSinceExtend = 0;

  std::atomic<bool> ended{false};
  std::thread serviceThread([&] {
    service.RunServiceThread();
    ended = true;
  });
  while (!ended) {
    timespec tick{0, 100 * 1000 * 1000};
    int signal = sigtimedwait(&stops, nullptr, &tick);
    // This thread, not the service thread, keeps the health line current:
    // the service thread may be held by a statement or a GET.
    service.RefreshHealth();
    if (signal == SIGTERM || signal == SIGINT) {
      service.GetServiceController()(kControlStop);
      if (!stopping) msSinceExtend = kExtendEveryMs;
      stopping = true;
    }
    if (!stopping) continue;
    msSinceExtend += 100;
    if (msSinceExtend >= kExtendEveryMs && service.MillisecondsSinceHeartbeat() < hungAfterMs) {
      msSinceExtend = 0;
      service.ExtendStop(kExtendByUsec);
    }
  }
  serviceThread.join();
  service.ReportStatus(ServiceStatus::Stopped);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return service.FailureText().empty() ? 0 : 1;
}

}  // namespace

void InitializeServiceApplication(const std::vector<std::string>& args) {
  // Started from a terminal or a script, reports are shown there as well;
  // under the service manager they go to the journal only. An install or
  // uninstall run speaks only through its own messages (none at all with
  // SILENT): what its start-up reports is for the system log alone.
  SetSystemLogEcho(!NotifySocketPath() && RunsTheService(args));
  if (RunsTheService(args)) {
    sigset_t stops = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  }
}

std::string UnitFolder() {
  auto folder = GetEnvironment("TRESK_SYSTEMD_UNIT_DIR");
  return folder && !folder->empty() ? *folder : std::string("/etc/systemd/system");
}

bool InstallService(const ServiceRegistration& registration, std::string& error) {
  if (registration.exePath.find_first_of("\r\n") != std::string::npos) {
    error = "The path of the executable holds a line break";
    return false;
  }
  const std::string folder = UnitFolder();
  const std::string unit = folder + "/" + registration.name + ".service";
  int fd = open(unit.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = unit + ": " + ErrnoText(errno);
    return false;
  }
  bool written = WriteAll(fd, ServiceUnitText(registration));
  int writeError = errno;
  if (close(fd) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) {
    error = unit + ": " + ErrnoText(writeError);
    unlink(unit.c_str());
    return false;
  }
  // Enabling is the link from the target's wants folder to the unit.
  const std::string wants = folder + "/" + kWantsFolder;
  const std::string link = wants + "/" + registration.name + ".service";
  mkdir(wants.c_str(), 0755);
  unlink(link.c_str());
  if (symlink(unit.c_str(), link.c_str()) != 0) {
    error = link + ": " + ErrnoText(errno);
    unlink(unit.c_str());
    return false;
  }
  ReloadServiceManager();
  return true;
}

bool UninstallService(const std::string& name, std::string& error) {
  const std::string folder = UnitFolder();
  const std::string unit = folder + "/" + name + ".service";
  const std::string link = folder + "/" + kWantsFolder + "/" + name + ".service";
  struct stat info {};
  if (lstat(unit.c_str(), &info) != 0) {
    error = unit + ": " + ErrnoText(errno);
    return false;
  }
  if (unlink(link.c_str()) != 0 && errno != ENOENT) {
    error = link + ": " + ErrnoText(errno);
    return false;
  }
  if (unlink(unit.c_str()) != 0) {
    error = unit + ": " + ErrnoText(errno);
    return false;
  }
  ReloadServiceManager();
  return true;
}

int RunServiceApplication(ServiceBase& service, const std::vector<std::string>& args) {
  // Root unless the operator names an account that owns the executable's
  // folder's three writable paths.
  const std::string user = GetEnvironment("TRESK_SERVICE_USER").value_or("");
  if (auto status = RunInstallSwitches(service, args, user)) return *status;
  if (HasSwitch(args, "CONSOLE")) {
    SetSystemLogEcho(true);
    service.SetStatusReporter(nullptr);
    return RunInForeground(service);
  }
  auto socketPath = NotifySocketPath();
  if (!socketPath) {
    // Not started by the service manager: whoever started it reads standard
    // error rather than the system log, so the report goes there too.
    SetSystemLogEcho(true);
    std::string exe = ExeFullPath();
    ReportSystemError(
        exe.substr(exe.find_last_of('/') + 1),
        "The service process could not connect to the service manager "
        "(NOTIFY_SOCKET is not set; start it with systemctl, or with -CONSOLE in a terminal)");
    return 1;
  }
  NotifyReporter reporter(*socketPath, service.Name());
  service.SetStatusReporter(&reporter);
  int status = RunInForeground(service);
  service.SetStatusReporter(nullptr);
  return status;
}

}  // namespace platform

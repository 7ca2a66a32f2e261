// The service application on Windows: install and uninstall, the dispatcher
// and service main, and the console run's stops (Ctrl+C, Ctrl+Break, close).
#include "platform/service_host.h"

#include <atomic>
#include <thread>

#include "platform/common/install_switches.h"
#include "platform/fs.h"
#include "platform/same_name.h"
#include "platform/system_log.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The dispatcher's callbacks take no context: they find the one service
// object here. Set before the dispatcher or the console handler can run.
std::atomic<ServiceBase*> theService{nullptr};
// A console stop that arrived before the service object existed.
std::atomic<bool> earlyStop{false};
// Set once a console run has stopped: closing the console window ends the
// process when the handler returns, so the handler waits for the stop.
OwnedHandle consoleRunEnded;
// The system ends the process about five seconds after the close; a stop
// during the one-second waits takes about one.
constexpr DWORD kCloseWaitMs = 4500;
SERVICE_STATUS_HANDLE statusHandle = nullptr;

// Closes a service manager handle on every path.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

DWORD StateOf(ServiceStatus status) {
  switch (status) {
    case ServiceStatus::Stopped:
      return SERVICE_STOPPED;
    case ServiceStatus::StartPending:
      return SERVICE_START_PENDING;
    case ServiceStatus::StopPending:
      return SERVICE_STOP_PENDING;
    case ServiceStatus::Running:
      return SERVICE_RUNNING;
    case ServiceStatus::ContinuePending:
      return SERVICE_CONTINUE_PENDING;
    case ServiceStatus::PausePending:
      return SERVICE_PAUSE_PENDING;
    case ServiceStatus::Paused:
      return SERVICE_PAUSED;
  }
  return SERVICE_STOPPED;
}

bool IsPending(ServiceStatus status) {
  return status == ServiceStatus::StartPending || status == ServiceStatus::StopPending ||
         status == ServiceStatus::ContinuePending || status == ServiceStatus::PausePending;
}

class ScmReporter : public StatusReporter {
 public:
  bool Report(ServiceStatus status, std::string& error) override {
    // The manager takes a pending state whose checkpoint does not grow within
    // the wait hint for a hung service; a settled state carries none.
    checkPoint_ = IsPending(status) ? checkPoint_ + 1 : 0;
    SERVICE_STATUS report{};
    report.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    report.dwCurrentState = StateOf(status);
    // No control while the start is pending: the service thread that would
    // handle it does not run yet.
    report.dwControlsAccepted =
        status == ServiceStatus::StartPending
            ? 0
            : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    report.dwWin32ExitCode = 0;
    report.dwServiceSpecificExitCode = 0;
    report.dwCheckPoint = checkPoint_;
    report.dwWaitHint = 5000;
    if (SetServiceStatus(statusHandle, &report)) return true;
    // The report names no call: the event log gets the system's text alone.
    error = LastErrorText();
    return false;
  }

 private:
  DWORD checkPoint_ = 0;
};

void WINAPI ControlHandler(DWORD code) {
  if (ServiceBase* service = theService) service->GetServiceController()(static_cast<int>(code));
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  ServiceBase* service = theService;
  // The manager names the service it starts; this executable holds one.
  const std::string started = argc > 0 && argv && argv[0] ? Narrow(argv[0]) : service->Name();
  if (!SameName(started, service->Name())) return;
  statusHandle = RegisterServiceCtrlHandlerW(Widen(service->Name()).c_str(), ControlHandler);
  if (statusHandle == nullptr) {
    ReportSystemError(service->Name(), LastErrorText());
    return;
  }
  ScmReporter reporter;
  service->SetStatusReporter(&reporter);
  std::thread serviceThread([service] { service->RunServiceThread(); });
  serviceThread.join();
  service->ReportStatus(ServiceStatus::Stopped);
  service->SetStatusReporter(nullptr);
}

BOOL WINAPI ConsoleHandler(DWORD event) {
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !closing) return FALSE;
  if (ServiceBase* service = theService)
    service->GetServiceController()(kControlStop);
  else
    earlyStop = true;
  // The handler runs on a thread of its own, so waiting here holds up only
  // the end of the process, not the stop.
  if (closing && consoleRunEnded) WaitForSingleObject(consoleRunEnded.get(), kCloseWaitMs);
  return TRUE;
}

bool RunsInConsole(const std::vector<std::string>& args) {
  return HasSwitch(args, "CONSOLE") && !HasSwitch(args, "INSTALL") && !HasSwitch(args, "UNINSTALL");
}

int RunInConsole(ServiceBase& service) {
  SetSystemLogEcho(true);
  service.SetStatusReporter(nullptr);
  if (earlyStop) service.GetServiceController()(kControlStop);
  std::thread serviceThread([&service] { service.RunServiceThread(); });
  serviceThread.join();
  service.ReportStatus(ServiceStatus::Stopped);
  if (consoleRunEnded) SetEvent(consoleRunEnded.get());
  return service.FailureText().empty() ? 0 : 1;
}

DWORD WINAPI Dispatcher(LPVOID result) {
  ServiceBase* service = theService;
  std::wstring name = Widen(service->Name());
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
  *static_cast<DWORD*>(result) = StartServiceCtrlDispatcherW(table) ? 0 : GetLastError();
  return 0;
}

// The main thread keeps a message loop while the dispatcher thread holds the
// connection to the manager, so that window messages to the process are
// answered; it ends with the dispatcher.
int RunAsService() {
  DWORD failure = 0;
  OwnedHandle dispatcher(CreateThread(nullptr, 0, Dispatcher, &failure, 0, nullptr));
  if (!dispatcher) failure = GetLastError();
  while (dispatcher) {
    HANDLE thread = dispatcher.get();
    const DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  if (failure != 0) {
    // Not started by the manager: the report goes under the file's name.
    const std::string exe = ExeFullPath();
    ReportSystemError(exe.substr(exe.find_last_of("\\/") + 1), ErrorText(failure));
    return 1;
  }
  return theService.load()->FailureText().empty() ? 0 : 1;
}

}  // namespace

void InitializeServiceApplication(const std::vector<std::string>& args) {
  if (!RunsInConsole(args)) return;
  consoleRunEnded = OwnedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SetConsoleCtrlHandler(ConsoleHandler, TRUE);
}

bool InstallService(const ServiceRegistration& registration, std::string& error) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    error = LastErrorText();
    return false;
  }
  const std::wstring imagePath = L"\"" + Widen(registration.exePath) + L"\"";
  ScHandle service(CreateServiceW(
      manager.get(), Widen(registration.name).c_str(), Widen(registration.displayName).c_str(),
      SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
      imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!service) {
    error = LastErrorText();
    return false;
  }
  return true;
}

bool UninstallService(const std::string& name, std::string& error) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) {
    error = LastErrorText();
    return false;
  }
  ScHandle service(OpenServiceW(manager.get(), Widen(name).c_str(), SERVICE_ALL_ACCESS));
  if (!service || !DeleteService(service.get())) {
    error = LastErrorText();
    return false;
  }
  return true;
}

int RunServiceApplication(ServiceBase& service, const std::vector<std::string>& args) {
  if (auto status = RunInstallSwitches(service, args, "")) return *status;
  theService = &service;
  if (HasSwitch(args, "CONSOLE")) return RunInConsole(service);
  return RunAsService();
}

}  // namespace platform

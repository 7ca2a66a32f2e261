// The install and uninstall switches: the registration through the backend,
// and the operator's message box (none for a success with SILENT).
#include "platform/common/install_switches.h"

#include "platform/fs.h"
#include "platform/message_box.h"
#include "platform/service_host.h"

namespace platform {

std::optional<int> RunInstallSwitches(ServiceBase& service, const std::vector<std::string>& args,
                                      const std::string& user) {
  const bool silent = HasSwitch(args, "SILENT");
  std::string error;
  if (HasSwitch(args, "INSTALL")) {
    if (!InstallService({service.Name(), service.DisplayName(), ExeFullPath(), user}, error)) {
      ShowError("Service \"" + service.DisplayName() + "\" failed to install with error: \"" +
                error + "\"");
      return 1;
    }
    if (!silent) ShowInformation("Service installed successfully");
    return 0;
  }
  if (HasSwitch(args, "UNINSTALL")) {
    if (!UninstallService(service.Name(), error)) {
      ShowError("Service \"" + service.DisplayName() + "\" failed to uninstall with error: \"" +
                error + "\"");
      return 1;
    }
    if (!silent) ShowInformation("Service uninstalled successfully");
    return 0;
  }
  return std::nullopt;
}

}  // namespace platform

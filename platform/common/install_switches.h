// The install and uninstall switches of the service application, acted on
// alike by both backends' RunServiceApplication.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/service.h"

namespace platform {

// The process's exit status when the command line asks to install or to
// uninstall the service (the account to run under, empty for the default);
// nothing when it asks for neither.
std::optional<int> RunInstallSwitches(ServiceBase& service, const std::vector<std::string>& args,
                                      const std::string& user);

}  // namespace platform

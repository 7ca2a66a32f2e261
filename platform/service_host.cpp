// Command-line switches of the service application: the part of the host that
// needs no system call.
#include "platform/service_host.h"

#include <string_view>

#include "platform/same_name.h"

namespace platform {

bool HasSwitch(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& arg : args) {
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/') &&
        SameName(std::string_view(arg).substr(1), name))
      return true;
  }
  return false;
}

}  // namespace platform

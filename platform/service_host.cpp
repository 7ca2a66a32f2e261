// Command-line switches of the service application: the part of the host that
// needs no system call.
#include "platform/service_host.h"

#include <cctype>

namespace platform {

bool HasSwitch(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& arg : args) {
    if (arg.size() != name.size() + 1 || (arg[0] != '-' && arg[0] != '/')) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = std::toupper(static_cast<unsigned char>(arg[i + 1])) ==
             std::toupper(static_cast<unsigned char>(name[i]));
    }
    if (same) return true;
  }
  return false;
}

}  // namespace platform

// The folder that holds the service's systemd unit: only the POSIX backend
// installs through unit files, so only it and its tests know this folder.
#pragma once

#include <string>

namespace platform {

// $TRESK_SYSTEMD_UNIT_DIR when set, else /etc/systemd/system.
std::string UnitFolder();

}  // namespace platform

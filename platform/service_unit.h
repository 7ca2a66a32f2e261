// The service's systemd unit: one text for the package and for "-INSTALL",
// so that both run the service with the same user, limits and protections.
#pragma once

#include <string>

#include "platform/service_host.h"

namespace platform {

// The manager restarts a service thread that has made no progress (a tick,
// or a port of the poll) for this long. It lies well beyond the longest
// step between two pings: one SNMP timeout and the database statements of
// one port, each bounded by the client's connect and read timeouts.
inline constexpr int kWatchdogSeconds = 180;

// The unit file's text. The executable's folder holds the three paths the
// service writes (config.ini, setup.ini, log/), and /var/lib/tresk-snmp
// (StateDirectory=) what it keeps for itself; everything else is read-only
// to it. registration.user empty: the service runs as root.
std::string ServiceUnitText(const ServiceRegistration& registration);

}  // namespace platform

// The systemd unit of the service: notify start-up, watchdog, restart on
// failure, and the sandbox of a program that only reads its folder, writes
// three paths in it and a state folder of its own, and talks UDP and TCP.
#include "platform/service_unit.h"

namespace platform {
namespace {

// One word of a unit setting in double quotes: "\" and the quote escaped,
// "%" doubled for the specifiers; in ExecStart "$" is doubled as well, since
// only there it expands variables.
std::string Quote(const std::string& text, bool execStart) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$' && execStart) out += '$';
    out += c;
  }
  return out + "\"";
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string ServiceUnitText(const ServiceRegistration& r) {
  const std::string folder = r.exePath.substr(0, r.exePath.find_last_of('/') + 1);
  // "-": a missing file is no reason to refuse the start; the service then
  // reports to the system log what it could not write.
  const std::string writable = Quote("-" + folder + "config.ini", false) + " " +
                               Quote("-" + folder + "setup.ini", false) + " " +
                               Quote("-" + folder + "log", false);
  // An executable kept in a home folder must stay reachable.
  const bool inHome = StartsWith(r.exePath, "/home/") || StartsWith(r.exePath, "/root/") ||
                      StartsWith(r.exePath, "/run/user/");
  std::string text =
      "[Unit]\n"
      "Description=" +
      r.displayName +
      "\n"
      "Wants=network-online.target\n"
      "After=network-online.target mariadb.service mysql.service\n"
      "StartLimitIntervalSec=10min\n"
      "StartLimitBurst=5\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "NotifyAccess=main\n"
      "ExecStart=" +
      Quote(r.exePath, true) + "\n";
  if (!r.user.empty()) text += "User=" + r.user + "\nGroup=" + r.user + "\n";
  text +=
      "Restart=on-failure\n"
      "RestartSec=10s\n"
      "WatchdogSec=" +
      std::to_string(kWatchdogSeconds) +
      "s\n"
      "TimeoutStopSec=30s\n"
      // Group-readable, never world-readable: the package gives the log
      // folder the operators' group (adm) with set-group-ID, so that the
      // hourly files it creates are theirs to read. config.ini, which holds
      // the password, is created and kept owner-only whatever the mask.
      "UMask=0027\n"
      // The member id that must outlive restarts and upgrades: the only file
      // the service keeps outside its three paths, removed with a purge.
      "StateDirectory=tresk-snmp\n"
      "StateDirectoryMode=0750\n"
      "ProtectSystem=strict\n"
      "ReadWritePaths=" +
      writable +
      "\n"
      "ProtectHome=" +
      (inHome ? "read-only" : "yes") +
      "\n"
      "PrivateTmp=yes\n"
      "PrivateDevices=yes\n"
      "NoNewPrivileges=yes\n"
      "CapabilityBoundingSet=\n"
      "AmbientCapabilities=\n"
      "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
      "SystemCallFilter=@system-service\n"
      "SystemCallFilter=~@privileged\n"
      // A call outside the filter fails rather than killing the service.
      "SystemCallErrorNumber=EPERM\n"
      "SystemCallArchitectures=native\n"
      "ProtectKernelTunables=yes\n"
      "ProtectKernelModules=yes\n"
      "ProtectKernelLogs=yes\n"
      "ProtectControlGroups=yes\n"
      "ProtectClock=yes\n"
      "ProtectHostname=yes\n"
      "ProtectProc=invisible\n"
      "ProcSubset=pid\n"
      "RestrictNamespaces=yes\n"
      "RestrictRealtime=yes\n"
      "RestrictSUIDSGID=yes\n"
      "LockPersonality=yes\n"
      "MemoryDenyWriteExecute=yes\n"
      "RemoveIPC=yes\n"
      "PrivateUsers=yes\n"
      "DevicePolicy=closed\n"
      "KeyringMode=private\n"
      "PrivateMounts=yes\n"
      // Its memory holds the database password and the communities.
      "LimitCORE=0\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return text;
}

}  // namespace platform

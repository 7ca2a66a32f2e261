// The service application: acts on the command line (install, uninstall,
// console run) or runs the service thread for the service manager.
#pragma once

#include <string>
#include <vector>

#include "platform/service.h"

namespace platform {

// True when an argument is "-<name>" or "/<name>", letter case ignored.
bool HasSwitch(const std::vector<std::string>& args, const std::string& name);

// What the service manager needs to start the service.
struct ServiceRegistration {
  std::string name;         // the unit's or service's name
  std::string displayName;  // the description shown to operators
  std::string exePath;      // full path of the executable
  std::string user = {};    // the account it runs under; empty: root
};

// Registers the service for automatic start. False with the system's text.
bool InstallService(const ServiceRegistration& registration, std::string& error);
// Removes the registration. False with the system's text.
bool UninstallService(const std::string& name, std::string& error);

// First step of the program entry, before the service object is created: a
// run as a service or in the console holds stop requests from here on, so
// that one arriving during the slow creation step (a database connect can
// take seconds) ends the cycle loop normally instead of killing the process.
void InitializeServiceApplication(const std::vector<std::string>& args);

// Acts on the command line and returns the process's exit status:
// "INSTALL" / "UNINSTALL" (with "SILENT"), "CONSOLE" (the service thread in
// the foreground; Ctrl+C or SIGTERM stops it), or else the service manager's
// start. A stop request ends with 0, so a service manager reads it as clean.
int RunServiceApplication(ServiceBase& service, const std::vector<std::string>& args);

}  // namespace platform

// Program entry of the service executable: the service object and its
// creation step, then the command line or the service manager.
#include <iostream>
#include <string>
#include <vector>

#include "db/myDM.h"
#include "platform/core_dump.h"
#include "platform/service_host.h"
#include "platform/system_log.h"
#include "service/Tresk_SNMP_ServicesUnit.h"
#include "service/settings_check.h"
#include "support/version.h"

namespace {

constexpr char kUsage[] =
    "usage: Tresk_SNMP_Services [-CONSOLE | -INSTALL [-SILENT] | -UNINSTALL [-SILENT] | -VERSION "
    "| -CHECK]\n"
    "  (no switch: started by the service manager)\n"
    "  -CONSOLE    run in the foreground; Ctrl+C stops it\n"
    "  -INSTALL    register the service with the service manager; -UNINSTALL removes it\n"
    "  -VERSION    print the version\n"
    "  -CHECK      check config.ini, setup.ini and the database, writing nothing;\n"
    "              exit status 0 when no problem is found, 1 otherwise\n";

// "-NAME", "/NAME" or "--name", letter case ignored.
bool Switch(const std::vector<std::string>& args, const std::string& name) {
  if (platform::HasSwitch(args, name)) return true;
  for (const std::string& arg : args)
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 &&
        platform::HasSwitch({arg.substr(1)}, name))
      return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Neither asks anything of the service manager, nor writes a file.
  if (Switch(args, "VERSION")) {
    std::cout << kServiceDisplayName << " " << GET_Version_String() << "\n";
    return 0;
  }
  if (Switch(args, "HELP") || Switch(args, "H") || Switch(args, "?")) {
    std::cout << kUsage;
    return 0;
  }
  for (const std::string& arg : args) {
    const std::vector<std::string> one = {arg};
    bool known = false;
    for (const char* name : {"CONSOLE", "INSTALL", "UNINSTALL", "SILENT", "CHECK"})
      known = known || platform::HasSwitch(one, name);
    if (!known) {
      std::cerr << "Tresk_SNMP_Services: unknown argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  // Reports of the log writer and the settings files go under the service's
  // name, like those of the framework.
  platform::SetSystemLogSource(kServiceName);
  // Before config.ini is read: from then on the process holds the database
  // password, and later the communities.
  std::string error;
  if (!platform::DisableCoreDumps(error))
    platform::ReportSystemError(kServiceName, "Core dumps stay possible: " + error);
  // Before the stop signals are held for a service run: Ctrl+C ends a check
  // that waits for a database.
  if (platform::HasSwitch(args, "CHECK")) return CheckSettingsAndDatabase(std::cout);
  platform::InitializeServiceApplication(args);
  Tresk_SNMP_Service = new TTresk_SNMP_Service();
  Tresk_SNMP_Service->ServiceCreate();
  const int status = platform::RunServiceApplication(*Tresk_SNMP_Service, args);
  delete Tresk_SNMP_Service;
  Tresk_SNMP_Service = nullptr;
  delete DM;
  DM = nullptr;
  return status;
}

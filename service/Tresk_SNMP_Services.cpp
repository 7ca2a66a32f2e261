// Program entry of the service executable: the service object and its
// creation step, then the command line or the service manager.
#include <string>
#include <vector>

#include "db/myDM.h"
#include "platform/core_dump.h"
#include "platform/service_host.h"
#include "platform/system_log.h"
#include "service/Tresk_SNMP_ServicesUnit.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Reports of the log writer and the settings files go under the service's
  // name, like those of the framework.
  platform::SetSystemLogSource(kServiceName);
  platform::InitializeServiceApplication(args);
  // Before the creation step reads config.ini: from then on the process
  // holds the database password, and later the communities.
  std::string error;
  if (!platform::DisableCoreDumps(error))
    platform::ReportSystemError(kServiceName, "Core dumps stay possible: " + error);
  Tresk_SNMP_Service = new TTresk_SNMP_Service();
  Tresk_SNMP_Service->ServiceCreate();
  const int status = platform::RunServiceApplication(*Tresk_SNMP_Service, args);
  delete Tresk_SNMP_Service;
  Tresk_SNMP_Service = nullptr;
  delete DM;
  DM = nullptr;
  return status;
}

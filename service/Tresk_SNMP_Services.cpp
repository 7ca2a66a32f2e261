// Program entry of the service executable: the service object and its
// creation step, then the command line or the service manager.
#include <string>
#include <vector>

#include "db/myDM.h"
#include "platform/service_host.h"
#include "platform/service_notify.h"
#include "platform/system_log.h"
#include "service/Tresk_SNMP_ServicesUnit.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Started from a terminal or a script, failures of the creation step are
  // shown there as well; under the service manager they go to the journal.
  platform::SetSystemLogEcho(!platform::NotifySocketPath());
  Tresk_SNMP_Service = new TTresk_SNMP_Service();
  Tresk_SNMP_Service->ServiceCreate();
  const int status = platform::RunServiceApplication(*Tresk_SNMP_Service, args);
  delete Tresk_SNMP_Service;
  Tresk_SNMP_Service = nullptr;
  delete DM;
  DM = nullptr;
  return status;
}

// Prints the service's systemd unit for a given executable path and user:
// the package ships the very text that "-INSTALL" writes.
#include <iostream>

#include "platform/service_unit.h"
#include "service/Tresk_SNMP_ServicesUnit.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tresk-unit-text EXECUTABLE USER\n";
    return 2;
  }
  std::cout << platform::ServiceUnitText({kServiceName, kServiceDisplayName, argv[1], argv[2]});
  return 0;
}

// Interface-index rule of the port poll: which object identifier a port
// entry of an element is asked under.
#include "monitor/port_oid.h"

#include "monitor/int_text.h"

int32_t InterfaceIndexOffset(const TSNMPPortInfo& device) {
  if (device.fg_oid_value == "Y") return device.no_oid_value;
  if (device.fw_version.empty()) return 0;
  return StrToInt(device.fw_version) > 2017 ? 1000000 : 0;
}

int32_t InterfaceIndex(const std::string& portEntry, int32_t offset) {
  // Signed overflow would be undefined; the 32-bit wrap is well defined.
  return static_cast<int32_t>(static_cast<uint32_t>(StrToInt(portEntry)) +
                              static_cast<uint32_t>(offset));
}

std::string IfOperStatusOid(int32_t interfaceIndex) {
  return kIfOperStatusPrefix + std::to_string(interfaceIndex);
}

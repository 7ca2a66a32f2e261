// Storage of the process-wide device list and SNMP reply timeout.
// Written by the device-list load, read by the port poll, on one thread.
#include "monitor/loaded_devices.h"

std::vector<TSNMPPortInfo> _SNMPPortInfo;
int32_t _iSnmp_Time_Out = 0;

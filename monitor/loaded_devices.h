// The device list of the port monitor: one entry per monitored element as the
// last load found it, and the SNMP reply timeout of that load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TSNMPPortInfo {
  std::string id_mgobj;
  std::string nm_community;
  std::string nm_mgobj;
  std::string no_ipaddr;
  std::string no_port;  // port numbers separated by commas
  std::string fw_version;
  int32_t no_oid_value = 0;
  std::string fg_oid_value;
};

// Both survive from one cycle to the next: a load that finds no row keeps the
// previous devices and timeout, so a briefly empty inventory does not stop the
// watch. Service thread only.
extern std::vector<TSNMPPortInfo> _SNMPPortInfo;
extern int32_t _iSnmp_Time_Out;

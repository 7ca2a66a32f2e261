// The service's name: the service manager knows the service by it, and the
// system log files the service's reports under it.
#pragma once

inline constexpr char kServiceName[] = "Tresk_SNMP_Service";

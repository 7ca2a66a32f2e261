// One-shot SNMP version 1 GET of one object identifier: the only entry that
// the port monitor uses. Never throws for a failed exchange; returns false.
#pragma once

#include <cstdint>
#include <string>

bool SNMPGet(const std::string& OID, const std::string& Community, const std::string& SNMPHost,
             int32_t iTimeOut, std::string& Value);

// Interface index and ifOperStatus object identifier of a listed port: the
// port number plus a per-element offset (own value, or derived from firmware).
#pragma once

#include <cstdint>
#include <string>

#include "monitor/loaded_devices.h"

inline constexpr char kIfOperStatusPrefix[] = "1.3.6.1.2.1.2.2.1.8.";

// Flag exactly "Y": no_oid_value. Otherwise firmware later than 2017 numbers
// its interfaces from 1000000 on; older or unknown firmware from 0.
// Throws ConvertError for a firmware text that is no integer.
int32_t InterfaceIndexOffset(const TSNMPPortInfo& device);

// Port entry as an integer plus the offset, wrapping in 32 bits like the
// element's own index arithmetic. Throws ConvertError for a non-integer entry.
int32_t InterfaceIndex(const std::string& portEntry, int32_t offset);

std::string IfOperStatusOid(int32_t interfaceIndex);

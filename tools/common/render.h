// Text of one variable binding as operators know it from the common SNMP
// command-line tools: numeric names, type labels, hex dumps and time texts.
#pragma once

#include <string>

#include "snmp/snmp_rec.h"

// Which parts of a binding a line shows: "-Oq" drops the type labels, "-Ov"
// the name, and the service form is the value text the port poll stores.
struct RenderForm {
  bool Quick = false;
  bool ValueOnly = false;
  bool ServiceText = false;
};

// SNMP version 2 exception values, carried as the tag of an empty value.
constexpr int32_t ASN1_NOSUCHOBJECT = 0x80;
constexpr int32_t ASN1_NOSUCHINSTANCE = 0x81;
constexpr int32_t ASN1_ENDOFMIBVIEW = 0x82;
constexpr int32_t ASN1_COUNTER64 = 0x46;

// One binding as one or more lines, ending in a line break.
std::string RenderBinding(const TSNMPMib& Mib, const RenderForm& Form);

// The value part alone (after "= "), without a line break.
std::string RenderValue(const TSNMPMib& Mib, bool Quick);

// Time ticks as "(N) [D day[s], ]H:MM:SS.CC", or "D:H:MM:SS.CC" when Quick.
std::string TimeticksText(uint32_t Ticks, bool Quick);

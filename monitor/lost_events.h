// Traces of rows that the database did not take: the text that names one
// event, and the system-log reports, once per outage rather than once per port.
#pragma once

#include <string>

// One event row as the bookkeeping meant to store it.
struct EventRow {
  std::string id_mgobj, nm_mgobj, no_ipaddr, no_port, cd_grade, message;
};

// "ID_MGOBJ=.. NM_MGOBJ=.. NO_IPADDR=.. NO_PORT=.. CD_GRADE=.. MESSAGE=..":
// enough for an operator to write the missed row by hand.
std::string EventRowText(const EventRow& row);

// An event that may be stored later (the table or the connection refused
// it). Only the first of an outage reaches the system log.
void ReportEventNotStored(const EventRow& row, const std::string& error);
// An event was stored: ends an outage, saying so once in the system log.
void ReportEventStored();
// An event whose values do not fit TB_LOG: it never will be stored, so each
// one is named in the system log.
void ReportEventNeverStorable(const EventRow& row, const std::string& error);

// A state row whose values do not fit TB_SNMP_PORT_INFO, while its change
// was reported: named in the system log once per change.
void ReportStateNeverStorable(const std::string& id_mgobj, const std::string& no_ipaddr,
                              const std::string& no_port, const std::string& no_state,
                              const std::string& error);

// True from the first event of an outage that TB_LOG did not take until the
// next one it took. Service thread only.
extern bool _EventTableFailing;

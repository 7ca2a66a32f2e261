// System-log reports of rows that the database did not take. The log file names
// every such event; the system log, which operators watch, gets no flood.
#include "monitor/lost_events.h"

#include "platform/system_log.h"
#include "support/log_file.h"
#include "support/metrics.h"

// Counts the outcomes reported for event rows and turns a run of refusals into one Error and one
// closing Notice in the system log. This flag links the two calls: the first refusal sets it, the
// next stored event clears it, and refusals in between are only counted. Rows that can never fit
// bypass the flag, so they neither open nor end an outage.
bool _EventTableFailing = false;

namespace {

// Inventory text may hold line breaks; escaped, it cannot forge a report.
void Report(platform::SystemLogLevel level, const std::string& text) {
  platform::ReportSystemEvent(level, platform::SystemLogSource(), EscapeControlCharacters(text));
}

}  // namespace

std::string EventRowText(const EventRow& row) {
  return "ID_MGOBJ=" + row.id_mgobj + " NM_MGOBJ=" + row.nm_mgobj + " NO_IPADDR=" + row.no_ipaddr +
         " NO_PORT=" + row.no_port + " CD_GRADE=" + row.cd_grade + " MESSAGE=" + row.message;
}

void ReportEventNotStored(const EventRow& row, const std::string& error) {
  // Counted before the flag is looked at, so refusals later in an outage still show in the metric:
  // three in a row add 3 but write one report.
  Metrics().eventsNotStored.fetch_add(1, std::memory_order_relaxed);
  if (_EventTableFailing) return;
  _EventTableFailing = true;
  const std::string text = "Events cannot be stored in TB_LOG (" + error +
                           "); the log file names each one until they can. First: ";
  Report(platform::SystemLogLevel::Error, text + EventRowText(row));
}

void ReportEventStored() {
  Metrics().eventsWritten.fetch_add(1, std::memory_order_relaxed);
  // With no outage open the call ends here, so ordinary stores leave the system log alone.
  if (!_EventTableFailing) return;
  _EventTableFailing = false;
  Report(platform::SystemLogLevel::Notice, "Events are stored in TB_LOG again");
}

void ReportEventNeverStorable(const EventRow& row, const std::string& error) {
  Metrics().eventsNotStored.fetch_add(1, std::memory_order_relaxed);
  const std::string text = "Event dropped, a value does not fit TB_LOG (" + error + "): ";
  Report(platform::SystemLogLevel::Error, text + EventRowText(row));
}

void ReportStateNeverStorable(const std::string& id_mgobj, const std::string& no_ipaddr,
                              const std::string& no_port, const std::string& no_state,
                              const std::string& error) {
  // No counter moves here: the two used above count events, and this is a state row.
  Report(platform::SystemLogLevel::Error,
         "State row not stored, a value does not fit TB_SNMP_PORT_INFO (" + error +
             "): ID_MGOBJ=" + id_mgobj + " NO_IPADDR=" + no_ipaddr + " NO_PORT=" + no_port +
             " NO_STATE=" + no_state);
}

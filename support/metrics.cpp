// The service's counters and gauges and their exposition text. Reads are
// relaxed: a scrape may see one counter a step ahead of another, which the
// format allows, and the poll never waits for a scrape.
#include "support/metrics.h"

#include <cstdio>

#include "support/version.h"

namespace {

// Keeps the service's numbers in one process-wide object and turns such an object into the text a
// scrape reads. The text is built top to bottom in one string: Family writes the two header lines
// of a metric, then Sample adds its value lines, so a Family call has to come before the samples
// of the same name. CountDbError adds to the shared object from Metrics(), while MetricsExposition
// reads whichever object it is handed.
constexpr auto kRelaxed = std::memory_order_relaxed;

// The help text goes out unescaped, so it must hold no line break or backslash; a line break would
// end the comment line early and leave the rest to be parsed as a sample.
void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// Seventeen significant digits let a reader recover the exact double, at the price of longer text:
// 0.1 comes out as 0.10000000000000001.
void Sample(std::string& out, const char* name, const std::string& labels, double value) {
  char number[64];
  std::snprintf(number, sizeof number, "%.17g", value);
  out += name;
  out += labels;
  out += ' ';
  out += number;
  out += '\n';
}

// Integers have their own overloads because a double is exact only up to 2^53, and a large counter
// would lose its last digits there.
void Sample(std::string& out, const char* name, const std::string& labels, uint64_t value) {
  out += name;
  out += labels;
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

void Sample(std::string& out, const char* name, const std::string& labels, int64_t value) {
  out += name;
  out += labels;
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

}  // namespace

// The object is built on the first call, and the language makes that safe when several threads
// arrive at once.
ServiceMetrics& Metrics() {
  static ServiceMetrics metrics;
  return metrics;
}

// The kind is used directly as an array index, so its values must run from 0 and stay below
// kDbErrorKinds.
void CountDbError(DbErrorKind kind) {
  Metrics().dbErrors[static_cast<size_t>(kind)].fetch_add(1, kRelaxed);
}

std::string MetricsExposition(const ServiceMetrics& m) {
  std::string out;
  // Read once: the version of the running executable does not change.
  static const std::string version = GET_Version_String();
  Family(out, "tresk_build_info", "gauge", "1, with the version of the running executable.");
  std::string escaped;
  for (const char c : version) {
    // Backslash and quote get a backslash in front, so a"b becomes a\"b; a raw quote would close
    // the label value early.
    if (c == '\\' || c == '"') escaped += '\\';
    // A line break becomes a backslash and the letter n, and the continue keeps the raw character
    // out.
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  // The braces pick the int64_t overload; a plain 1 would be ambiguous among the three.
  Sample(out, "tresk_build_info", "{version=\"" + escaped + "\"}", int64_t{1});
  Family(out, "process_start_time_seconds", "gauge",
         "Start of this process in seconds since 1970; a restart shows as a new value.");
  Sample(out, "process_start_time_seconds", "", m.processStartSeconds.load(kRelaxed));
  Family(out, "tresk_polls_total", "counter", "Polls run, complete or not.");
  Sample(out, "tresk_polls_total", "", m.polls.load(kRelaxed));
  Family(out, "tresk_poll_duration_seconds", "gauge", "Duration of the last complete poll.");
  Sample(out, "tresk_poll_duration_seconds", "", m.pollDurationSeconds.load(kRelaxed));
  Family(out, "tresk_poll_last_complete_timestamp_seconds", "gauge",
         "End of the last complete poll in seconds since 1970; 0 before the first.");
  Sample(out, "tresk_poll_last_complete_timestamp_seconds", "",
         m.lastCompletePollEnd.load(kRelaxed));
  Family(out, "tresk_poll_cycle_seconds", "gauge", "The configured cycle length.");
  Sample(out, "tresk_poll_cycle_seconds", "", m.cycleSeconds.load(kRelaxed));

  Family(out, "tresk_ports", "gauge", "Ports by the state the last complete poll read.");
  // The position is the index into portsByState, so the names must follow that order. Raising
  // kPortStateKinds without adding a name still compiles but leaves a null pointer here.
  static constexpr const char* kStates[kPortStateKinds] = {"up", "down", "failed", "other"};
  for (int i = 0; i < kPortStateKinds; ++i)
    Sample(out, "tresk_ports", std::string("{state=\"") + kStates[i] + "\"}",
           m.portsByState[static_cast<size_t>(i)].load(kRelaxed));
  Family(out, "tresk_snmp_get_failures_total", "counter", "GETs without a usable reply.");
  Sample(out, "tresk_snmp_get_failures_total", "", m.getsFailed.load(kRelaxed));
  Family(out, "tresk_snmp_gets_in_flight", "gauge", "GETs sent and waiting for their reply.");
  Sample(out, "tresk_snmp_gets_in_flight", "", m.getsInFlight.load(kRelaxed));

  Family(out, "tresk_database_up", "gauge", "1 while the last database connect succeeded.");
  Sample(out, "tresk_database_up", "", static_cast<int64_t>(m.databaseUp.load(kRelaxed)));
  Family(out, "tresk_database_errors_total", "counter", "Database failures by kind.");
  // Same order as the values of DbErrorKind, by which CountDbError picks the counter.
  static constexpr const char* kKinds[kDbErrorKinds] = {"connect", "connection_lost", "data",
                                                        "statement"};
  for (int i = 0; i < kDbErrorKinds; ++i)
    Sample(out, "tresk_database_errors_total", std::string("{kind=\"") + kKinds[i] + "\"}",
           m.dbErrors[static_cast<size_t>(i)].load(kRelaxed));
  Family(out, "tresk_events_written_total", "counter", "Events stored in the event table.");
  Sample(out, "tresk_events_written_total", "", m.eventsWritten.load(kRelaxed));
  Family(out, "tresk_events_not_stored_total", "counter",
         "Events the event table did not take (retried later or named in the system log).");
  Sample(out, "tresk_events_not_stored_total", "", m.eventsNotStored.load(kRelaxed));
  Family(out, "tresk_service_manager_messages_dropped_total", "counter",
         "Status messages dropped because the service manager did not read them.");
  Sample(out, "tresk_service_manager_messages_dropped_total", "",
         m.managerMessagesDropped.load(kRelaxed));

  // A negative value leaves the metric out altogether, while 0 is still written. The value is
  // loaded once, so the number tested is the number printed.
  if (const int member = m.groupMember.load(kRelaxed); member >= 0) {
    Family(out, "tresk_group_member", "gauge", "1 while this instance is a member of its group.");
    Sample(out, "tresk_group_member", "", static_cast<int64_t>(member));
  }
  if (const int64_t owned = m.groupOwnedElements.load(kRelaxed); owned >= 0) {
    Family(out, "tresk_group_owned_elements", "gauge", "Elements this group member polls.");
    Sample(out, "tresk_group_owned_elements", "", owned);
  }
  if (const int64_t live = m.groupLiveMembers.load(kRelaxed); live >= 0) {
    Family(out, "tresk_group_live_members", "gauge",
           "Live members of this instance's group as its last poll read them.");
    Sample(out, "tresk_group_live_members", "", live);
  }
  return out;
}

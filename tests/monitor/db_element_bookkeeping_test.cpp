// An element's bookkeeping in one transaction against the real database: it
// leaves the rows, events and log lines that the ports stored one by one
// leave, also where it hands ports to the per-port writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/element_bookkeeping.h"
#include "monitor/loaded_devices.h"
#include "monitor/unwritten_states.h"
#include "tests/monitor/db_monitor_fixture.h"

namespace {

// Sends the same ports through Reflash_SNMPTable_2 one by one and through BookkeepElement as a
// whole, and requires equal log lines, port rows and events. Run puts both ways on the same start,
// empty tables plus the case's setup rows, and reads back what is left as a Trace. The
// port-by-port run is the reference, so a case lists only input and no expected result.
struct Trace {
  std::vector<std::string> log;
  std::string rows, events;
};

class ElementBookkeepingTest : public MonitorDbTest {
 protected:
  Trace Run(const std::vector<std::string>& setup, const TSNMPPortInfo& device,
            const std::vector<std::string>& entries, const std::vector<std::string>& states,
            bool wholeElement) {
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    db_->Exec("DELETE FROM TB_LOG");
    // This list outlives a run, so states left by the port-by-port run would otherwise reach the
    // whole-element run.
    _UnwrittenStates.clear();
    for (const std::string& sql : setup) db_->Exec(sql);
    _SNMPPortInfo = {device};
    const size_t before = LogLines().size();
    if (wholeElement) {
      StoredRowsAhead rows(false, kElementsPerRead);
      BookkeepElement({_SNMPPortInfo[0], 0, entries, states, nullptr}, rows);
    } else {
      // The bound is states, not entries: with entries 1, 2, 3 and the single state 2, only port 1
      // is stored. A case must therefore give at least as many entries as states.
      for (size_t e = 0; e < states.size(); ++e)
        Reflash_SNMPTable_2(device.id_mgobj, device.no_ipaddr, entries[e], states[e],
                            device.nm_mgobj);
    }
    Trace trace;
    const auto lines = LogLines();
    // Starts at the count taken after setup, so earlier lines stay out, and cuts the 23 characters
    // of the time stamp, which differ between runs.
    for (size_t i = before; i < lines.size(); ++i) trace.log.push_back(lines[i].substr(23));
    // HEX makes a trailing blank or another letter case show up in a mismatch: port "2 " reads
    // 3220, port "2" reads 32. COALESCE turns the NULL that GROUP_CONCAT gives for no rows into an
    // empty text.
    trace.rows = db_->Scalar(
        "SELECT COALESCE(GROUP_CONCAT(CONCAT(ID_MGOBJ, ':', HEX(NO_PORT), ':', NO_STATE) ORDER BY "
        "NO_PORT SEPARATOR ' '), '') FROM TB_SNMP_PORT_INFO");
    trace.events = db_->Scalar(
        "SELECT COALESCE(GROUP_CONCAT(CONCAT(ID_MGOBJ, ':', CD_GRADE, ':', MESSAGE) ORDER BY "
        "NO_SEQ SEPARATOR ' '), '') FROM TB_LOG");
    return trace;
  }
};

// Port and state go into the SQL unescaped, so neither may contain a quote.
std::string Row(const std::string& port, const std::string& state) {
  return "INSERT INTO TB_SNMP_PORT_INFO VALUES (NOW() - INTERVAL 1 HOUR, 'NE1', '10.0.0.1', '" +
         port + "', '" + state + "')";
}

TEST_F(ElementBookkeepingTest, LeavesWhatThePortsStoredOneByOneLeave) {
  TSNMPPortInfo device;
  device.id_mgobj = "NE1";
  device.no_ipaddr = "10.0.0.1";
  device.nm_mgobj = "국사 1";
  device.no_port = "1";
  TSNMPPortInfo longName = device;
  longName.nm_mgobj = std::string(300, 'n');  // wider than the event's column
  const struct {
    const char* name;
    TSNMPPortInfo device;
    std::vector<std::string> setup, entries, states;
  } cases[] = {
      {"unchanged, changed, first sightings and a failure",
       device,
       {Row("1", "1"), Row("2", "2"), Row("5", "1")},
       {"1", "2", "3", "4", "5"},
       {"1", "1", "2", "Error", "1"}},
      {"nothing changes", device, {Row("1", "1"), Row("2", "2")}, {"1", "2"}, {"1", "2"}},
      {"only the ports polled before the poll ended",
       device,
       {Row("1", "1")},
       {"1", "2", "3"},
       {"2"}},
      {"stored ports in another letter case or with a trailing blank",
       device,
       {Row("x1", "1"), Row("2 ", "1")},
       {"X1", "2"},
       {"1", "1"}},
      {"ports outside ASCII", device, {Row("포트1", "1")}, {"포트1", "포트2"}, {"2", "1"}},
      {"one port listed twice", device, {Row("1", "1")}, {"1", "2", "1"}, {"2", "1", "2"}},
      {"an event that can never be stored", longName, {Row("1", "1")}, {"1", "2"}, {"2", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Trace portByPort = Run(c.setup, c.device, c.entries, c.states, false);
    const Trace whole = Run(c.setup, c.device, c.entries, c.states, true);
    EXPECT_EQ(whole.log, portByPort.log);
    EXPECT_EQ(whole.rows, portByPort.rows);
    EXPECT_EQ(whole.events, portByPort.events);
  }
}

}  // namespace

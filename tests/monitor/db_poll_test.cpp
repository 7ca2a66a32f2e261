// Device list load and port poll against the real database: which ports get
// polled, what a bad entry does to the rest of the poll, what a load keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "monitor/device_list.h"
#include "monitor/loaded_devices.h"
#include "monitor/port_poll.h"
#include "platform/udp_socket.h"
#include "tests/monitor/db_monitor_fixture.h"

namespace {

// Nothing answers SNMP here as a rule; what matters is which ports the poll
// reached, so the tests look at the rows, not at the states.
constexpr char kQuietAddress[] = "127.0.0.1";

class PollTest : public MonitorDbTest {
 protected:
  std::string PolledPorts(const std::string& id) {
    return db_->Scalar(
        "SELECT COALESCE(GROUP_CONCAT(NO_PORT ORDER BY NO_PORT SEPARATOR ','), '') "
        "FROM TB_SNMP_PORT_INFO WHERE ID_MGOBJ = '" +
        id + "'");
  }
  static TSNMPPortInfo Device(const std::string& id, const std::string& ports) {
    TSNMPPortInfo d;
    d.id_mgobj = id;
    d.nm_mgobj = id;
    d.nm_community = "public";
    d.no_ipaddr = kQuietAddress;
    d.no_port = ports;
    return d;
  }
  size_t Count(const std::string& text) const {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

// One GET at a time, and several in flight.
constexpr int kConcurrencies[] = {1, 4};

TEST_F(PollTest, PortListIsReadAgainButTheLoadedOneDecidesWhetherToPoll) {
  _iSnmp_Time_Out = 50;
  AddElement("NE1", kQuietAddress, "1,2");
  AddElement("NE2", kQuietAddress, "3");
  for (const int concurrency : kConcurrencies) {
    SCOPED_TRACE(concurrency);
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    // As loaded before the inventory was edited.
    _SNMPPortInfo = {Device("NE1", "1"), Device("NE2", "")};
    SNMPProcess({}, concurrency);
    EXPECT_EQ(PolledPorts("NE1"), "1,2");
    EXPECT_EQ(PolledPorts("NE2"), "");
  }
}

TEST_F(PollTest, EntryThatIsNoIntegerEndsThePollThere) {
  _iSnmp_Time_Out = 50;
  AddElement("NE1", kQuietAddress, "1,x,2");
  AddElement("NE2", kQuietAddress, "5");
  for (const int concurrency : kConcurrencies) {
    SCOPED_TRACE(concurrency);
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    _SNMPPortInfo = {Device("NE1", "1,x,2"), Device("NE2", "5")};
    SNMPProcess({}, concurrency);
    EXPECT_EQ(PolledPorts("NE1"), "1");
    EXPECT_EQ(PolledPorts("NE2"), "");
    const auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(23),
              std::string("  SNMPProcess 'x' is not a valid integer value[") + kQuietAddress + "]");
  }
}

TEST_F(PollTest, LoadFillsTheListAndAnEmptyLoadKeepsIt) {
  db_->Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, 40), (1, 900)");
  AddElement("NE1", kQuietAddress, "1", "NULL, 'N'");
  db_->Exec("UPDATE TB_MGMACHINE_INFO SET FW_VERSION = '2018'");
  getSnmplist();
  // Two configuration rows list the device twice; the first row's timeout counts.
  ASSERT_EQ(_SNMPPortInfo.size(), 2u);
  EXPECT_EQ(_iSnmp_Time_Out, 40);
  EXPECT_EQ(_SNMPPortInfo[0].no_oid_value, 0);
  EXPECT_EQ(_SNMPPortInfo[0].fw_version, "2018");
  EXPECT_EQ(_SNMPPortInfo[0].nm_community, "public");
  EXPECT_EQ(Count(std::string(" >>  NE1 >> name of NE1 >> ") + kQuietAddress + " >> 1 >> 0 >> N\n"),
            2u);
  EXPECT_EQ(PolledPorts("NE1"), "1");
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO"), "1");

  db_->Exec("DELETE FROM tb_alarm_configuration_info");
  db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
  getSnmplist();
  EXPECT_EQ(_SNMPPortInfo.size(), 2u);
  EXPECT_EQ(_iSnmp_Time_Out, 40);
  EXPECT_EQ(PolledPorts("NE1"), "1") << "the devices of the last load are polled again";
}

TEST_F(PollTest, FailedLoadIsLoggedAndReconnects) {
  db_->Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, 40)");
  AddElement("NE1", kQuietAddress, "1");
  db_->Exec("ALTER TABLE TB_SNMPMACHINE_INFO DROP COLUMN FG_OID_VALUE");
  const size_t connects = Count("접속 성공");
  getSnmplist();
  EXPECT_EQ(Count(" >> getSNMPList "), 1u);
  EXPECT_EQ(Count("접속 성공"), connects + 1);
  EXPECT_TRUE(_SNMPPortInfo.empty());
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO"), "0");
}

// What a poll leaves: the log lines after their time stamps, the state rows
// and the events, each in order.
struct PollTrace {
  std::vector<std::string> log;
  std::string rows, events;
};

TEST_F(PollTest, ManyGetsInFlightLeaveWhatOneAtATimeLeaves) {
  _iSnmp_Time_Out = 50;
  AddElement("NE1", kQuietAddress, "1,1,2");
  AddElement("NE2", kQuietAddress, "3");
  AddElement("NE3", kQuietAddress, "4,x,5");
  AddElement("NE4", kQuietAddress, "6");
  TSNMPPortInfo badFirmware = Device("NE3", "4");
  badFirmware.fw_version = "abc";
  const struct {
    const char* name;
    std::vector<TSNMPPortInfo> devices;
  } cases[] = {
      {"a port and a device listed twice, an entry that is no integer",
       {Device("NE1", "1"), Device("NE2", "3"), Device("NE2", "3"), Device("NE3", "4"),
        Device("NE4", "6")}},
      {"a firmware text that is no integer", {Device("NE1", "1"), badFirmware, Device("NE4", "6")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PollTrace traces[2];
    for (int pipelined = 0; pipelined < 2; ++pipelined) {
      const int concurrency = kConcurrencies[pipelined];
      db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
      db_->Exec("DELETE FROM TB_LOG");
      _SNMPPortInfo = c.devices;
      const size_t before = LogLines().size();
      // Twice: first sightings, then the rows the first poll wrote.
      for (int poll = 0; poll < 2; ++poll) SNMPProcess({}, concurrency);
      const auto lines = LogLines();
      for (size_t i = before; i < lines.size(); ++i)
        traces[pipelined].log.push_back(lines[i].substr(23));
      traces[pipelined].rows = db_->Scalar(
          "SELECT COALESCE(GROUP_CONCAT(CONCAT(ID_MGOBJ, ':', NO_PORT, ':', NO_STATE) ORDER BY "
          "ID_MGOBJ, NO_PORT SEPARATOR ' '), '') FROM TB_SNMP_PORT_INFO");
      traces[pipelined].events = db_->Scalar(
          "SELECT COALESCE(GROUP_CONCAT(CONCAT(ID_MGOBJ, ':', CD_GRADE, ':', MESSAGE) ORDER BY "
          "NO_SEQ SEPARATOR ' '), '') FROM TB_LOG");
    }
    EXPECT_EQ(traces[1].log, traces[0].log);
    EXPECT_EQ(traces[1].rows, traces[0].rows);
    EXPECT_EQ(traces[1].events, traces[0].events);
    EXPECT_EQ(PolledPorts("NE4"), "") << "nothing after the point where the poll ends";
    EXPECT_NE(traces[0].events, "");
  }
}

// An element that takes GETs and never answers: a socket on port 161 of a
// free loopback address that nobody reads.
class SilentElement {
 public:
  bool Start() {
    for (int host = 60; host < 100; ++host) {
      address_ = "127.0.0." + std::to_string(host);
      if (socket_.Bind(address_, "161")) return true;
      socket_.Close();
    }
    return false;
  }
  const std::string& Address() const { return address_; }
  // A GET has arrived since the last call.
  bool TookRequest() { return !socket_.Receive(0).empty(); }

 private:
  platform::UdpSocket socket_;
  std::string address_;
};

int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

TEST_F(PollTest, GetsInFlightWaitOnOneLoopThreadWhileThePollStillAnswersTheStopCheck) {
  SilentElement element;
  if (!element.Start()) GTEST_SKIP() << "no free loopback address for port 161";
  // Longer than the stop check's period, so that only a check during the
  // wait keeps the gaps short.
  _iSnmp_Time_Out = 2500;
  _SNMPPortInfo.clear();
  for (int i = 0; i < 16; ++i) {
    const std::string id = "NE" + std::to_string(i);
    AddElement(id, element.Address(), "1,2,3,4");
    _SNMPPortInfo.push_back(Device(id, "1,2,3,4"));
    _SNMPPortInfo.back().no_ipaddr = element.Address();
  }
  const int threadsBefore = ThreadCount();
  int mostThreads = 0;
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> checks{Clock::now()};
  SNMPProcess(
      [&] {
        checks.push_back(Clock::now());
        mostThreads = std::max(mostThreads, ThreadCount());
        return false;
      },
      64);
  checks.push_back(Clock::now());
  // The GETs' one loop thread, however many are in flight.
  EXPECT_LE(mostThreads, threadsBefore + 1) << "64 GETs in flight started threads";
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_SNMP_PORT_INFO WHERE NO_STATE = 'Error'"), "64");
  Clock::duration longest{};
  for (size_t i = 1; i < checks.size(); ++i) longest = std::max(longest, checks[i] - checks[i - 1]);
  EXPECT_LT(longest, std::chrono::milliseconds(2000))
      << "the stop check went unasked while waiting";
}

// A group member guards its writes: a row that another member wrote after
// this one read it and sent its GET gets nothing from this poll, even with
// the state back where it was; without the guard the stale answer is stored.
TEST_F(PollTest, GuardedWalkWritesNothingForARowWrittenWhileItsGetWasOut) {
  SilentElement element;
  if (!element.Start()) GTEST_SKIP() << "no free loopback address for port 161";
  _iSnmp_Time_Out = 1500;
  AddElement("NE1", element.Address(), "1");
  const struct {
    bool guard;
    std::string events, state;
  } cases[] = {{false, "1", "Error"}, {true, "0", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guard ? "guarded" : "unguarded");
    db_->Exec("DELETE FROM TB_SNMP_PORT_INFO");
    db_->Exec("DELETE FROM TB_LOG");
    db_->Exec("INSERT INTO TB_SNMP_PORT_INFO VALUES (NOW() - INTERVAL 1 MINUTE, 'NE1', '" +
              element.Address() + "', '1', '1')");
    _SNMPPortInfo = {Device("NE1", "1")};
    _SNMPPortInfo.back().no_ipaddr = element.Address();
    bool overtaken = false;
    SNMPProcess(
        [&] {
          // The stop check is asked while the GET waits: the other writer
          // stores the port then, down and up again within the wait.
          if (!overtaken && element.TookRequest()) {
            db_->Exec("UPDATE TB_SNMP_PORT_INFO SET DT_TIME = NOW(), NO_STATE = '1'");
            overtaken = true;
          }
          return false;
        },
        1, c.guard);
    EXPECT_TRUE(overtaken) << "the stop check was not asked while the GET was out";
    EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM TB_LOG"), c.events);
    EXPECT_EQ(db_->Scalar("SELECT NO_STATE FROM TB_SNMP_PORT_INFO"), c.state);
  }
}

}  // namespace

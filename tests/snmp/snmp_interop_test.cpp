// Interoperability with net-snmp: GETs of every kind against its snmpd, and
// version 1 traps both ways with snmptrapd and snmptrap.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/process.h"
#include "snmp/asn1util.h"
#include "snmp/snmp_get.h"
#include "snmp/snmp_send.h"
#include "tests/snmp/snmpd_fixture.h"

namespace {

// Runs the SNMP code against the real net-snmp programs, so that encoder and decoder are not
// merely checked against each other. The AgentTest cases share one snmpd for the suite; Aim points
// a new sender at it, the case adds bindings, and SendRequest leaves the answer in Reply(). The
// remaining tests start a daemon or tool of their own: an snmpd on port 161 for the one-shot
// SNMPGet, snmptrapd for a trap sent from here, and snmptrap for one received here. TestCommunity
// ties both ends together, since the same string goes into the configuration and the messages.
const std::string SysDescr = "1.3.6.1.2.1.1.1.0";
const std::string LoopbackOperStatus = "1.3.6.1.2.1.2.2.1.8.1";  // lo is interface 1

// A community of this run only; it lives in the daemon's configuration file.
std::string TestCommunity() {
  // The static is drawn once per process, so a later call returns the community the daemon was
  // configured with. The result runs from "tc0" to "tc999999".
  static const std::string community = "tc" + std::to_string(std::random_device{}() % 1000000);
  return community;
}

// Holds the snmpd that its tests share, so the daemon is started once and not for every test. A
// test must leave the agent as it found it; the senders are local to the tests.
class AgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    agent = new SnmpdFixture;
    // The community is allowed from the IPv4 loopback range and, by its own directive, from ::1;
    // OverIPv6 depends on the second. The user has no passphrase and is admitted at noauth, which
    // the version 3 test needs.
    if (!agent->Start({"rocommunity " + TestCommunity() + " 127.0.0.0/8",
                       "rocommunity6 " + TestCommunity() + " ::1/128", "createUser plainuser",
                       "rouser plainuser noauth"},
                      10, 59, true)) {
      delete agent;
      // The null pointer is what SetUp looks for; without it the tests would go on to use a
      // deleted fixture.
      agent = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete agent;
    agent = nullptr;
  }
  // A fatal failure in SetUp makes googletest skip the test body, so Aim can dereference agent
  // without a check of its own.
  void SetUp() override { ASSERT_NE(agent, nullptr) << "snmpd did not start"; }

  // A sender aimed at the agent, its query ready for bindings.
  void Aim(TSNMPSend& Sender, int32_t Version, int32_t PDUType, const std::string& Host = "") {
    Sender.TargetHost = Host.empty() ? agent->Address : Host;
    Sender.TargetPort = agent->Port;
    // An upper limit for a slow machine, in milliseconds. A test that expects silence must lower
    // it after calling Aim, because Aim overwrites the field.
    Sender.Timeout = 5000;
    Sender.Query().FVersion = Version;
    Sender.Query().FCommunity = TestCommunity();
    Sender.Query().FPDUType = PDUType;
  }

  // Static because googletest creates a new fixture object for each test, while the daemon has to
  // outlive them all.
  static SnmpdFixture* agent;
};
SnmpdFixture* AgentTest::agent = nullptr;

TEST_F(AgentTest, GetOfSysDescrAndLoopbackStatusInBothVersions) {
  for (int32_t version : {SNMP_V1, SNMP_V2C}) {
    TSNMPSend sender;
    Aim(sender, version, PDUGetRequest);
    sender.Query().MIBAdd(SysDescr, "", ASN1_NULL);
    sender.Query().MIBAdd(LoopbackOperStatus, "", ASN1_NULL);
    ASSERT_TRUE(sender.SendRequest()) << version;
    const TSNMPRec& reply = sender.Reply();
    EXPECT_EQ(reply.FPDUType, PDUGetResponse);
    EXPECT_EQ(reply.FVersion, version);
    // Encoding uses the current FID and then advances it. A first request goes out with id 1 and
    // leaves FID at 2, so the answer carries 2 - 1 = 1.
    EXPECT_EQ(reply.FID, sender.Query().FID - 1) << "the id the request went out with";
    EXPECT_EQ(reply.FErrorStatus, ENoError);
    EXPECT_FALSE(reply.MIBGet(SysDescr).empty());
    // In the interface table 1 means up, which the loopback interface is expected to be.
    EXPECT_EQ(reply.MIBGet(LoopbackOperStatus), "1");
    EXPECT_EQ(sender.HostIP(), agent->Address);
  }
}

TEST_F(AgentTest, OverIPv6) {
  TSNMPSend sender;
  Aim(sender, SNMP_V2C, PDUGetRequest, "::1");
  sender.Query().MIBAdd(LoopbackOperStatus, "", ASN1_NULL);
  ASSERT_TRUE(sender.SendRequest());
  EXPECT_EQ(sender.Reply().MIBGet(LoopbackOperStatus), "1");
  EXPECT_EQ(sender.HostIP(), "::1");
}

TEST_F(AgentTest, VersionOneNoSuchNameIsStillAnAnswer) {
  TSNMPSend sender;
  Aim(sender, SNMP_V1, PDUGetRequest);
  sender.Query().MIBAdd("1.3.6.1.2.1.1.99.0", "", ASN1_NULL);
  // SendRequest reports whether an answer came, not whether the agent could serve it. The refusal
  // has to be read from FErrorStatus, and FErrorIndex counts bindings from 1, so 1 is the sole
  // binding here.
  ASSERT_TRUE(sender.SendRequest());
  EXPECT_EQ(sender.Reply().FErrorStatus, ENoSuchName);
  EXPECT_EQ(sender.Reply().FErrorIndex, 1);
  EXPECT_EQ(sender.Reply().MIBGet("1.3.6.1.2.1.1.99.0"), "");
}

TEST_F(AgentTest, VersionTwoExceptionsAreEmptyValuesWithTheirTags) {
  TSNMPSend sender;
  Aim(sender, SNMP_V2C, PDUGetRequest);
  sender.Query().MIBAdd("1.3.6.1.2.1.1.1.1", "", ASN1_NULL);   // no such instance
  sender.Query().MIBAdd("1.3.6.1.2.1.1.99.0", "", ASN1_NULL);  // no such object
  ASSERT_TRUE(sender.SendRequest());
  TSNMPRec& reply = sender.Reply();
  // Version 2c reports a missing object in its own binding, so the status of the whole message
  // stays clear. The bindings come back in request order, which is why index 0 is the missing
  // instance and index 1 the missing object.
  EXPECT_EQ(reply.FErrorStatus, ENoError);
  ASSERT_EQ(reply.MIBCount(), 2);
  EXPECT_EQ(reply.MIBByIndex(0)->FValueType, 0x81);
  EXPECT_EQ(reply.MIBByIndex(0)->FValue, "");
  EXPECT_EQ(reply.MIBByIndex(1)->FValueType, 0x80);
}

TEST_F(AgentTest, GetNextAndGetBulk) {
  TSNMPSend next;
  Aim(next, SNMP_V1, PDUGetNextRequest);
  // The name without its instance: the next object in order after it is sysDescr.0, which is
  // therefore the expected answer.
  next.Query().MIBAdd("1.3.6.1.2.1.1.1", "", ASN1_NULL);
  ASSERT_TRUE(next.SendRequest());
  ASSERT_EQ(next.Reply().MIBCount(), 1);
  EXPECT_EQ(next.Reply().MIBByIndex(0)->FOID, SysDescr);
  EXPECT_EQ(next.Reply().MIBByIndex(0)->FValueType, ASN1_OCTSTR);

  TSNMPSend bulk;
  Aim(bulk, SNMP_V2C, PDUGetBulkRequest);
  bulk.Query().FErrorStatus = 0;  // non-repeaters
  bulk.Query().FErrorIndex = 3;   // max-repetitions
  bulk.Query().MIBAdd("1.3.6.1.2.1.1", "", ASN1_NULL);
  ASSERT_TRUE(bulk.SendRequest());
  TSNMPRec& reply = bulk.Reply();
  // One requested name times three repetitions gives three bindings: the first three scalars of
  // the system group, in order.
  ASSERT_EQ(reply.MIBCount(), 3);
  EXPECT_EQ(reply.MIBByIndex(0)->FOID, SysDescr);
  EXPECT_EQ(reply.MIBByIndex(1)->FOID, "1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(reply.MIBByIndex(1)->FValueType, ASN1_OBJID);
  EXPECT_EQ(reply.MIBByIndex(2)->FOID, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(reply.MIBByIndex(2)->FValueType, ASN1_TIMETICKS);
}

TEST_F(AgentTest, WrongCommunityGetsNoAnswer) {
  TSNMPSend sender;
  Aim(sender, SNMP_V1, PDUGetRequest);
  // The prefix guarantees a different string whatever number was drawn. snmpd drops such a request
  // without a reply, so the full timeout is spent and is kept short.
  sender.Query().FCommunity = "not-" + TestCommunity();
  sender.Timeout = 300;
  sender.Query().MIBAdd(SysDescr, "", ASN1_NULL);
  EXPECT_FALSE(sender.SendRequest());
  EXPECT_EQ(sender.LastFailure(), SnmpFailure::Timeout);
}

TEST_F(AgentTest, VersionThreeWithoutAuthentication) {
  TSNMPSend sender;
  Aim(sender, SNMP_V3, PDUGetRequest);
  sender.Query().FUserName = "plainuser";
  // Lets the agent answer with a Report. Discovery relies on that, since the sender does not know
  // the engine id yet and learns it within this one SendRequest call.
  sender.Query().FFlagReportable = true;
  sender.Query().MIBAdd(LoopbackOperStatus, "", ASN1_NULL);
  ASSERT_TRUE(sender.SendRequest());
  EXPECT_EQ(sender.Reply().FPDUType, PDUGetResponse);
  EXPECT_EQ(sender.Reply().MIBGet(LoopbackOperStatus), "1");
  EXPECT_FALSE(sender.Query().FAuthEngineID.empty()) << "learned by discovery";
  EXPECT_EQ(sender.Reply().FAuthEngineID, sender.Query().FAuthEngineID);
}

// SNMPGet takes no port argument, so the shared agent on its system-chosen port cannot serve it.
// Binding port 161 usually needs privileges, hence a skip and not a failure when the daemon does
// not start.
TEST(SNMPGetAgent, OneShotGetOnPort161) {
  SnmpdFixture agent;
  if (!agent.Start({"rocommunity " + TestCommunity() + " 127.0.0.0/8"}, 10, 59, false,
                   "/usr/sbin/snmpd", 161))
    GTEST_SKIP() << "no loopback address with a free port 161";
  std::string value;
  ASSERT_TRUE(SNMPGet(LoopbackOperStatus, TestCommunity(), agent.Address, 5000, value));
  EXPECT_EQ(value, "1");
}

// Polls the daemon's log up to 500 times, 10 ms apart, so for about five seconds. When the text
// never appears it still returns the log as it stands, which lets the caller's expectations fail
// with that output printed.
std::string WaitForText(const SnmpdFixture& Daemon, const std::string& Text) {
  for (int i = 0; i < 500; ++i) {
    const std::string output = Daemon.Output();
    if (output.find(Text) != std::string::npos) return output;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Daemon.Output();
}

// A trap is not acknowledged, so a true result from SendTrap says nothing about its arrival. The
// proof is what snmptrapd writes to its log.
TEST(SNMPTrap, OursIsReceivedBySnmptrapd) {
  SnmpdFixture trapd;
  // By default snmptrapd discards traps from communities it has no access rule for; this directive
  // lifts that.
  ASSERT_TRUE(trapd.Start({"disableAuthorization yes"}, 10, 59, false, "/usr/sbin/snmptrapd"));
  TSNMPSend sender;
  sender.TargetHost = trapd.Address;
  sender.TargetPort = trapd.Port;
  TSNMPRec& trap = sender.Query();
  trap.FCommunity = TestCommunity();
  trap.FPDUType = PDUTrap;
  trap.FOldTrapEnterprise = "1.3.6.1.4.1.99999";
  trap.FOldTrapHost = "192.0.2.7";
  // Generic type 6 stands for an enterprise-specific trap, the kind for which the specific number
  // 42 has meaning.
  trap.FOldTrapGen = 6;
  trap.FOldTrapSpec = 42;
  trap.FOldTrapTimeTicks = 12345;
  // Appending "3" to a name ending in .8.1 gives .8.13, that is interface 13, which line up with
  // the last search below.
  trap.MIBAdd(LoopbackOperStatus + "3", "2", ASN1_INT);
  ASSERT_TRUE(sender.SendTrap());
  // The binding is printed after the trap's header, so waiting for it avoids reading a
  // half-written entry.
  const std::string output = WaitForText(trapd, "INTEGER: 2");
  EXPECT_NE(output.find("TRAP, SNMP v1, community " + TestCommunity()), std::string::npos)
      << output;
  EXPECT_NE(output.find("192.0.2.7"), std::string::npos) << output;
  EXPECT_NE(output.find("Enterprise Specific Trap (42)"), std::string::npos) << output;
  // The text starts after the first arc, so it matches whether the name is printed as "iso.3.6..."
  // or ".1.3.6...".
  EXPECT_NE(output.find(".3.6.1.2.1.2.2.1.8.13 = INTEGER: 2"), std::string::npos) << output;
}

TEST(SNMPTrap, SnmptrapsTrapIsReceivedByRecvTrap) {
  // The remainder is 0 to 49, so the last octet lies in 10 to 59, the range the fixtures use.
  const std::string address = "127.0.0." + std::to_string(10 + std::random_device{}() % 50);
  const int port = FreeUdpPort(address);
  ASSERT_NE(port, 0);
  TSNMPSend receiver;
  receiver.IPInterface = address;
  receiver.TargetPort = std::to_string(port);
  receiver.Timeout = 5000;
  // Bound before the trap is sent, so that the datagram waits in the socket.
  ASSERT_TRUE(receiver.Sock().Bind(address, receiver.TargetPort));

  const std::string dir = MakeTempDir("tresk-snmptrap-");
  ASSERT_FALSE(dir.empty());
  // The community comes from a configuration file, not the command line.
  std::ofstream(dir + "/snmp.conf") << "defCommunity " << TestCommunity() << "\ndefVersion 1\n";
  platform::ChildProcess snmptrap;
  const std::string output = dir + "/output.log";
  std::string start_error;
  // After the destination come enterprise, agent address, generic type, specific type and uptime,
  // then name, type and value of a binding. The empty uptime leaves the value to snmptrap, so no
  // time is checked below. The environment keeps configuration and persistent state inside the
  // temporary directory.
  ASSERT_TRUE(
      snmptrap.Start("/usr/bin/snmptrap",
                     {"-v", "1", address + ":" + receiver.TargetPort, "1.3.6.1.4.1.99999",
                      "192.0.2.9", "6", "17", "", LoopbackOperStatus, "i", "2"},
                     {"SNMPCONFPATH=" + dir, "SNMP_PERSISTENT_DIR=" + dir + "/persist", "MIBS="},
                     output, output, start_error))
      << start_error;
  int status = -1;
  // The tool must have finished before the receive, so a failure to send shows up here and not as
  // a receive timeout.
  EXPECT_TRUE(snmptrap.Wait(10000, status));
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(receiver.RecvTrap());
  const TSNMPRec& trap = receiver.Reply();
  EXPECT_EQ(trap.FPDUType, PDUTrap);
  EXPECT_EQ(trap.FVersion, SNMP_V1);
  EXPECT_EQ(trap.FCommunity, TestCommunity());
  EXPECT_EQ(trap.FOldTrapEnterprise, "1.3.6.1.4.1.99999");
  EXPECT_EQ(trap.FOldTrapHost, "192.0.2.9");
  EXPECT_EQ(trap.FOldTrapGen, 6);
  EXPECT_EQ(trap.FOldTrapSpec, 17);
  EXPECT_EQ(trap.MIBGet(LoopbackOperStatus), "2");
  // The system picks the sending address, so no particular one is expected. It is separate from
  // FOldTrapHost, which is the address written inside the trap.
  EXPECT_FALSE(receiver.HostIP().empty());
  std::error_code error;
  // The overload with an error code does not throw, so a failed cleanup cannot fail the test.
  std::filesystem::remove_all(dir, error);
}

}  // namespace

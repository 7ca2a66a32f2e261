// The sender over UDP against scripted elements: answers that count, and
// every way a request fails (silence, no listener, strangers, garbage).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/udp_socket.h"
#include "snmp/asn1util.h"
#include "snmp/snmp_get.h"
#include "snmp/snmp_send.h"
#include "tests/snmp/peer_fixture.h"
#include "tests/snmp/snmpd_fixture.h"

namespace {

const std::string SysDescr = "1.3.6.1.2.1.1.1.0";

struct Outcome {
  bool Ok;
  SnmpFailure Failure;
  std::string Value;
  std::string HostIP;
  long Millis;
};

Outcome Ask(const std::string& Host, const std::string& Port, int32_t Timeout,
            const std::string& OID = SysDescr) {
  TSNMPSend sender;
  sender.TargetHost = Host;
  sender.TargetPort = Port;
  sender.Timeout = Timeout;
  sender.Query().FPDUType = PDUGetRequest;
  sender.Query().MIBAdd(OID, "", ASN1_NULL);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = sender.SendRequest();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  return {ok, sender.LastFailure(), sender.Reply().MIBGet(OID), sender.HostIP(),
          static_cast<long>(millis)};
}

TEST(SNMPSend, OnlyTheAnswerToTheRequestCounts) {
  struct Case {
    const char* Mode;
    std::vector<std::string> Extra;
    bool Ok;
  };
  // Strangers' datagrams and the element's replies to other requests are
  // passed over while the wait goes on; with nothing else to come, the wait
  // runs out.
  for (const auto& c : std::vector<Case>{
           {"reply", {}, true},
           {"third-party", {"--second", OtherTestAddress("")}, true},
           {"third-party", {"--second", OtherTestAddress(""), "--foreign-count", "100"}, true},
           // A late answer to the previous request on a reused local port:
           // another request-id, another object and value, then the answer.
           {"late-first", {}, true},
           {"other-id", {}, false},
           {"other-pdu", {}, false},
           {"other-object", {}, false}}) {
    ScriptedPeer peer;
    std::vector<std::string> extra = c.Extra;
    extra.insert(extra.end(), {"--value", "2"});
    ASSERT_TRUE(peer.Start(c.Mode, extra));
    const Outcome outcome = Ask(peer.Address, peer.Port, c.Ok ? 5000 : 300);
    const std::string row = std::string(c.Mode) + " " + std::to_string(c.Extra.size());
    EXPECT_EQ(outcome.Ok, c.Ok) << row;
    if (c.Ok) {
      EXPECT_EQ(outcome.Value, "2") << row;
      EXPECT_EQ(outcome.HostIP, peer.Address) << row;
    } else {
      EXPECT_EQ(outcome.Failure, SnmpFailure::NotTheAnswer) << row;
      EXPECT_EQ(outcome.Value, "") << row;
      EXPECT_GE(outcome.Millis, 150) << row << ": a stray reply ended the wait";
    }
  }
}

TEST(SNMPSend, FailuresByKind) {
  struct Case {
    const char* Mode;
    std::vector<std::string> Extra;
    int32_t Timeout;
    SnmpFailure Failure;
  };
  const std::string second = "--second";
  for (const auto& c : std::vector<Case>{
           {"silent", {}, 300, SnmpFailure::Timeout},
           {"reply", {"--delay-ms", "300"}, 0, SnmpFailure::Timeout},
           {"reply", {}, -1, SnmpFailure::Timeout},
           {"garbage", {}, 300, SnmpFailure::Undecodable},
           // Only strangers answer: the wait runs out as if nobody had.
           {"other-port", {}, 300, SnmpFailure::OtherSender},
           {"other-address", {second, OtherTestAddress("")}, 300, SnmpFailure::OtherSender}}) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Start(c.Mode, c.Extra));
    const Outcome outcome = Ask(peer.Address, peer.Port, c.Timeout);
    EXPECT_FALSE(outcome.Ok) << c.Mode << " " << c.Timeout;
    EXPECT_EQ(outcome.Failure, c.Failure) << c.Mode << " " << c.Timeout;
    if (c.Failure == SnmpFailure::Timeout || c.Failure == SnmpFailure::OtherSender) {
      EXPECT_EQ(outcome.HostIP, "0.0.0.0");
    }
    if (c.Failure == SnmpFailure::OtherSender || c.Failure == SnmpFailure::Undecodable) {
      // Half the timeout tells a wait that ran out from one a dropped datagram cut short.
      EXPECT_GE(outcome.Millis, c.Timeout / 2) << c.Mode << ": a dropped datagram ended the wait";
    }
  }
}

TEST(SNMPSend, AFloodFromAStrangerDoesNotStretchTheWait) {
  // Far longer than the timeout: were the wait restarted by each datagram,
  // the request would last as long as the flood.
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Start("other-port", {"--foreign-count", "2000", "--foreign-gap-ms", "5"}));
  const Outcome outcome = Ask(peer.Address, peer.Port, 500);
  EXPECT_FALSE(outcome.Ok);
  EXPECT_EQ(outcome.Failure, SnmpFailure::OtherSender);
  EXPECT_GE(outcome.Millis, 250) << "a stranger ended the wait";
  EXPECT_LT(outcome.Millis, 5000) << "the flood held the request open";
}

TEST(SNMPSend, PortWithoutListenerFailsBeforeTheTimeout) {
  const std::string address = OtherTestAddress("");
  const int port = FreeUdpPort(address);
  ASSERT_NE(port, 0);
  const Outcome outcome = Ask(address, std::to_string(port), 20000);
  EXPECT_FALSE(outcome.Ok);
  EXPECT_EQ(outcome.Failure, SnmpFailure::PortUnreachable);
  EXPECT_LT(outcome.Millis, 10000) << "the system's report must end the wait";
}

TEST(SNMPSend, ASenderKeepsItsSocketAndRecoversAfterAnUnreachablePort) {
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Start("reply", {"--value", "4"}));
  TSNMPSend sender;
  sender.TargetHost = peer.Address;
  sender.TargetPort = std::to_string(FreeUdpPort(peer.Address));
  sender.Timeout = 5000;
  sender.Query().FPDUType = PDUGetRequest;
  sender.Query().MIBAdd(SysDescr, "", ASN1_NULL);
  EXPECT_FALSE(sender.SendRequest());
  EXPECT_EQ(sender.LastFailure(), SnmpFailure::PortUnreachable);
  const uint16_t localPort = sender.Sock().LocalPort();
  sender.TargetPort = peer.Port;
  ASSERT_TRUE(sender.SendRequest());
  EXPECT_EQ(sender.Reply().MIBGet(SysDescr), "4");
  const std::vector<int> ids = peer.RequestIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(sender.Reply().FID, ids[0]);
  EXPECT_EQ(sender.Sock().LocalPort(), localPort);
}

TEST(SNMPSend, IPv6Loopback) {
  platform::UdpSocket probe;
  if (!probe.Bind("::1", "0")) GTEST_SKIP() << "no IPv6 loopback here";
  ScriptedPeer peer;
  ASSERT_TRUE(peer.Start("reply", {"--value", "7"}, "0", "::1"));
  const Outcome outcome = Ask("::1", peer.Port, 5000);
  EXPECT_TRUE(outcome.Ok);
  EXPECT_EQ(outcome.Value, "7");
  EXPECT_EQ(outcome.HostIP, "::1");
}

TEST(SNMPSend, ResolutionPicksTheFamilyAndCreatesTheSocketLate) {
  platform::UdpSocket sock;
  EXPECT_TRUE(sock.Bind("0.0.0.0", "0"));
  EXPECT_FALSE(sock.HasSystemSocket());
  ASSERT_TRUE(sock.SetDestination("localhost", "161"));
  EXPECT_TRUE(sock.HasSystemSocket());
  EXPECT_EQ(sock.RemoteFamily(), "IPv4");
  EXPECT_EQ(sock.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(sock.RemotePort(), 161);

  platform::UdpSocket six;
  ASSERT_TRUE(six.SetDestination("::1", "snmp"));
  EXPECT_EQ(six.RemoteFamily(), "IPv6");
  EXPECT_EQ(six.RemotePort(), 161);

  platform::UdpSocket bad;
  EXPECT_FALSE(bad.SetDestination("127.0.0.1", "no-such-service-name"));
  EXPECT_NE(bad.LastError(), 0);
  EXPECT_FALSE(bad.HasSystemSocket());
}

TEST(SNMPSend, ReceiveTakesAWaitingDatagramEvenWithTimeoutZero) {
  platform::UdpSocket receiver, sender;
  const std::string address = OtherTestAddress("");
  ASSERT_TRUE(receiver.Bind(address, "0"));
  ASSERT_TRUE(sender.SetDestination(address, std::to_string(receiver.LocalPort())));
  ASSERT_TRUE(sender.Send("one"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(receiver.Receive(0), "one");
  EXPECT_EQ(receiver.LastError(), 0);
  EXPECT_EQ(receiver.RemotePort(), sender.LocalPort());
  EXPECT_EQ(receiver.Receive(0), "");
  EXPECT_EQ(receiver.Failure(), platform::SocketFailure::Timeout);
  ASSERT_TRUE(sender.Send("two"));
  EXPECT_EQ(receiver.Receive(-1), "") << "a negative timeout fails without looking";
}

// SNMPGet always asks port 161, so its element needs that port on an
// address of its own; a busy address is skipped for another.
class SNMPGetTest : public ::testing::Test {
 protected:
  void StartPeer(const char* Mode, const std::vector<std::string>& Extra = {}) {
    if (!peer.Start(Mode, Extra, "161")) GTEST_SKIP() << "no free loopback address for port 161";
  }
  ScriptedPeer peer;
};

TEST_F(SNMPGetTest, ValueOfTheAskedObject) {
  StartPeer("reply", {"--value", "2"});
  std::string value = "stale";
  EXPECT_TRUE(SNMPGet("1.3.6.1.2.1.2.2.1.8.3", "public", peer.Address, 5000, value));
  EXPECT_EQ(value, "2");
  // Written differently, the identifier does not match the answer's text.
  EXPECT_TRUE(SNMPGet(".1.3.6.1.2.1.2.2.1.8.3", "public", peer.Address, 5000, value));
  EXPECT_EQ(value, "");
  // Each GET has a socket, a local port and a request-id of its own.
  const auto ports = peer.RequestPorts();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);
  const auto ids = peer.RequestIds();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(SNMPGetTest, FailureEmptiesTheValue) {
  StartPeer("silent");
  std::string value = "stale";
  EXPECT_FALSE(SNMPGet("1.3.6.1.2.1.2.2.1.8.3", "public", peer.Address, 200, value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(SNMPGet("1.3.6.1.2.1.2.2.1.8.3", "public", peer.Address, -1, value));
}

}  // namespace

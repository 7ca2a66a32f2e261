// SNMP over UDP: a sender that owns a query record, a reply record and one
// UDP socket, and sends one datagram and takes one back per request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/udp_socket.h"
#include "snmp/snmp_rec.h"

// What a version 3 sender learned about an element before its query.
struct TV3Sync {
  std::string EngineID;
  int32_t EngineBoots = 0;
  int32_t EngineTime = 0;
  uint32_t EngineStamp = 0;
};

// Why the last request failed, for operators' tools; the SNMP client itself
// only reports false.
enum class SnmpFailure {
  None,
  Resolve,
  Socket,
  Send,
  Timeout,
  PortUnreachable,
  OtherSender,   // no answer in time; datagrams from other senders were dropped
  NotTheAnswer,  // no answer in time; the element's replies to other requests were dropped
  Undecodable,   // no answer in time; the element sent octets that did not decode
  NotAuthenticated
};

class TSNMPSend {
 public:
  TSNMPSend();
  TSNMPSend(const TSNMPSend&) = delete;
  TSNMPSend& operator=(const TSNMPSend&) = delete;

  std::string TargetHost = "127.0.0.1";
  std::string TargetPort = "161";
  std::string IPInterface = "0.0.0.0";
  int32_t Timeout = 10000;  // milliseconds to wait for the reply datagram

  // Called with "sent" or "received" and the octets of every datagram; lets
  // a tool show the traffic without the sender knowing about output.
  std::function<void(const char* Direction, const std::string& Octets)> OnDatagram;

  bool SendRequest();
  // The last query again under the request-id it went out with, so that a
  // late answer to an earlier try still counts. A version 3 query, whose
  // engine time moves on, goes out anew as SendRequest sends it.
  bool ResendRequest();
  bool SendTrap();
  // Waits for one message on TargetPort from any sender; HostIP tells who.
  bool RecvTrap();
  bool DoIt() { return SendRequest(); }

  TSNMPRec& Query() { return FQuery; }
  TSNMPRec& Reply() { return FReply; }
  const std::string& HostIP() const { return FHostIP; }
  platform::UdpSocket& Sock() { return FSock; }
  std::string& Buffer() { return FBuffer; }
  SnmpFailure LastFailure() const { return FLastFailure; }

 private:
  bool InternalSendSnmp(TSNMPRec& Value);
  // With Query, only the answer to Query sent as SentId counts; anything
  // else (other senders included) is dropped while the wait goes on.
  // Without, any sender's datagram is taken.
  bool InternalRecvSnmp(TSNMPRec& Value, const TSNMPRec* Query, int32_t SentId);
  bool InternalSendRequest(TSNMPRec& QValue, TSNMPRec& RValue, int32_t Id);
  bool BindOnce(const std::string& Port);
  bool AimAtTarget();
  std::string GetV3EngineID();
  TV3Sync GetV3Sync();

  // Members go in reverse order: the socket is closed first, then the
  // reply, then the query.
  TSNMPRec FQuery;
  TSNMPRec FReply;
  platform::UdpSocket FSock;
  std::string FBuffer;
  std::string FHostIP;
  SnmpFailure FLastFailure = SnmpFailure::None;
  int32_t FLastId = 0;  // request-id of the last SendRequest
};

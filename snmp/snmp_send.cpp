// Request, trap and one-shot GET over UDP. A failed exchange is a false
// result; only the version 3 key derivation's error passes through.
#include "snmp/snmp_send.h"

#include "snmp/asn1util.h"
#include "snmp/reply_match.h"
#include "snmp/request_id.h"
#include "snmp/snmp_get.h"

namespace {

SnmpFailure FromSocket(platform::SocketFailure Failure) {
  switch (Failure) {
    case platform::SocketFailure::None:
      return SnmpFailure::None;
    case platform::SocketFailure::Timeout:
      return SnmpFailure::Timeout;
    case platform::SocketFailure::ConnectionReset:
      return SnmpFailure::PortUnreachable;
    case platform::SocketFailure::Resolve:
      return SnmpFailure::Resolve;
    default:
      return SnmpFailure::Socket;
  }
}

}  // namespace

TSNMPSend::TSNMPSend() {
  FQuery.Clear();
  FReply.Clear();
}

bool TSNMPSend::BindOnce(const std::string& Port) {
  // A socket keeps its local address and port for every later request.
  if (FSock.HasSystemSocket()) return true;
  if (FSock.Bind(IPInterface, Port)) return true;
  FLastFailure = FromSocket(FSock.Failure());
  return false;
}

bool TSNMPSend::AimAtTarget() {
  if (!BindOnce("0")) return false;
  if (FSock.SetDestination(TargetHost, TargetPort)) return true;
  FLastFailure = FromSocket(FSock.Failure());
  return false;
}

bool TSNMPSend::InternalSendSnmp(TSNMPRec& Value) {
  FBuffer = Value.EncodeBuf();
  // Empty only when a version 3 security primitive failed: nothing to send.
  if (FBuffer.empty()) {
    FLastFailure = SnmpFailure::Send;
    return false;
  }
  if (OnDatagram) OnDatagram("sent", FBuffer);
  if (!FSock.Send(FBuffer)) {
    FLastFailure = FSock.Failure() == platform::SocketFailure::ConnectionReset
                       ? SnmpFailure::PortUnreachable
                       : SnmpFailure::Send;
    return false;
  }
  return true;
}

bool TSNMPSend::InternalRecvSnmp(TSNMPRec& Value, const TSNMPRec* Query, int32_t SentId) {
  Value.Clear();
  FHostIP = "0.0.0.0";
  if (Query == nullptr) {
    FBuffer = FSock.Receive(Timeout);
  } else {
    int undecodable = 0;
    // Each datagram from the element is decoded once, here; the one that
    // answers stays decoded in Value.
    const auto isAnswer = [&](const std::string& Datagram) {
      if (OnDatagram) OnDatagram("received", Datagram);
      if (Value.DecodeBuf(Datagram)) return AnswersQuery(*Query, SentId, Value);
      ++undecodable;
      return false;
    };
    FBuffer = FSock.ReceiveFromDestination(Timeout, isAnswer);
    if (FSock.LastError() == 0) {
      FHostIP = FSock.RemoteAddress();
      return true;
    }
    // What a dropped datagram left in Value is no answer.
    Value.Clear();
    FLastFailure = FromSocket(FSock.Failure());
    // Only dropped datagrams came: say which, for operators' tools.
    if (FLastFailure == SnmpFailure::Timeout) {
      if (undecodable > 0)
        FLastFailure = SnmpFailure::Undecodable;
      else if (FSock.RefusedDatagrams() > 0)
        FLastFailure = SnmpFailure::NotTheAnswer;
      else if (FSock.DroppedDatagrams() > 0)
        FLastFailure = SnmpFailure::OtherSender;
    }
    return false;
  }
  if (FSock.LastError() != 0) {
    FLastFailure = FromSocket(FSock.Failure());
    return false;
  }
  if (OnDatagram) OnDatagram("received", FBuffer);
  FHostIP = FSock.RemoteAddress();
  if (!Value.DecodeBuf(FBuffer)) {
    FLastFailure = SnmpFailure::Undecodable;
    return false;
  }
  return true;
}

bool TSNMPSend::InternalSendRequest(TSNMPRec& QValue, TSNMPRec& RValue, int32_t Id) {
  FLastFailure = SnmpFailure::None;
  RValue.SetSecurity(QValue.Security());
  if (!AimAtTarget()) return false;
  QValue.FID = Id;
  if (!InternalSendSnmp(QValue)) return false;
  // Only the element's own address and port can answer, and only with the
  // answer to this request: anything else is dropped and the wait goes on.
  if (!InternalRecvSnmp(RValue, &QValue, Id)) return false;
  // Version 3: an authenticated query needs an authenticated answer, whose
  // code DecodeBuf has checked; an unauthenticated report does not count.
  if (QValue.FVersion == SNMP_V3 && (QValue.FFlags == AuthNoPriv || QValue.FFlags == AuthPriv) &&
      RValue.FFlags != AuthNoPriv && RValue.FFlags != AuthPriv) {
    FLastFailure = SnmpFailure::NotAuthenticated;
    return false;
  }
  return true;
}

// Version 3 discovery: an empty-user, unauthenticated, reportable GetRequest
// whose report names the element's engine.
std::string TSNMPSend::GetV3EngineID() {
  TSNMPRec discovery;
  discovery.FVersion = SNMP_V3;
  discovery.FUserName.clear();
  discovery.FFlagReportable = true;
  discovery.FPDUType = PDUGetRequest;
  if (!InternalSendRequest(discovery, FReply, NextRequestId())) return {};
  return FReply.FAuthEngineID;
}

// Version 3 synchronisation: a second exchange at the query's own security
// level, only when discovery reported no engine time.
TV3Sync TSNMPSend::GetV3Sync() {
  TV3Sync sync;
  sync.EngineID = GetV3EngineID();
  sync.EngineBoots = FReply.FAuthEngineBoots;
  sync.EngineTime = FReply.FAuthEngineTime;
  sync.EngineStamp = FReply.FAuthEngineTimeStamp;
  if (sync.EngineTime != 0) return sync;
  TSNMPRec probe;
  probe.FVersion = SNMP_V3;
  probe.FUserName = FQuery.FUserName;
  probe.FFlags = FQuery.FFlags;
  probe.SetSecurity(FQuery.Security());
  probe.FFlagReportable = true;
  probe.FPDUType = PDUGetRequest;
  probe.FAuthEngineID = FReply.FAuthEngineID;
  probe.FAuthEngineBoots = 0;
  probe.FAuthEngineTime = 0;
  if (InternalSendRequest(probe, FReply, NextRequestId())) {
    sync.EngineBoots = FReply.FAuthEngineBoots;
    sync.EngineTime = FReply.FAuthEngineTime;
    sync.EngineStamp = FReply.FAuthEngineTimeStamp;
  }
  return sync;
}

bool TSNMPSend::SendRequest() {
  if (FQuery.FVersion == SNMP_V3) {
    const TV3Sync sync = GetV3Sync();
    FQuery.FAuthEngineBoots = sync.EngineBoots;
    FQuery.FAuthEngineTime = sync.EngineTime;
    FQuery.FAuthEngineTimeStamp = sync.EngineStamp;
    FQuery.FAuthEngineID = sync.EngineID;
  }
  // Every request its own id, so an answer to another one cannot pass for it.
  FLastId = NextRequestId();
  return InternalSendRequest(FQuery, FReply, FLastId);
}

bool TSNMPSend::ResendRequest() {
  if (FQuery.FVersion == SNMP_V3 || FLastId == 0) return SendRequest();
  return InternalSendRequest(FQuery, FReply, FLastId);
}

bool TSNMPSend::SendTrap() {
  FLastFailure = SnmpFailure::None;
  if (!AimAtTarget()) return false;
  return InternalSendSnmp(FQuery);
}

bool TSNMPSend::RecvTrap() {
  FLastFailure = SnmpFailure::None;
  if (!BindOnce(TargetPort)) return false;
  // A trap receiver has no element to wait for: every sender counts.
  return InternalRecvSnmp(FReply, nullptr, 0);
}

bool SNMPGet(const std::string& OID, const std::string& Community, const std::string& SNMPHost,
             int32_t iTimeOut, std::string& Value) {
  // The sender lives in this scope and is freed on every path, exceptions included.
  TSNMPSend sender;
  sender.Query().Clear();
  sender.Query().FCommunity = Community;
  sender.Query().FPDUType = PDUGetRequest;
  sender.Query().MIBAdd(OID, "", ASN1_NULL);
  sender.TargetHost = SNMPHost;
  sender.Timeout = iTimeOut;
  Value.clear();
  const bool ok = sender.SendRequest();
  if (ok) Value = sender.Reply().MIBGet(OID);
  return ok;
}

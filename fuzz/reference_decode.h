// The message reading of the record written the slow, obvious way: one flat
// series of ASNItem calls and decimal texts. The fuzz target holds the
// record's own (faster) DecodeBuf to it, field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/asn1util.h"
#include "snmp/snmp_rec.h"

struct ReferenceMessage {
  int32_t Version = 0;
  std::string Community = DefaultCommunity;
  int32_t MaxSize = 1472;
  int32_t FlagsOctet = 0;
  std::string AuthEngineID, UserName, AuthKey, PrivSalt, ContextEngineID, ContextName;
  int32_t AuthEngineBoots = 0, AuthEngineTime = 0;
  int32_t PDUType = 0;
  int32_t ID = 1, ErrorStatus = 0, ErrorIndex = 0;
  std::string TrapEnterprise, TrapHost;
  int32_t TrapGen = 0, TrapSpec = 0, TrapTimeTicks = 0;
  std::vector<TSNMPMib> Bindings;
};

// False where a record without passwords refuses the octets: too short, not
// constructed, an outer length past the end, or a version 3 message that asks
// for authentication (no password can check it).
inline bool ReferenceDecode(const std::string& Buffer, ReferenceMessage& M) {
  M = ReferenceMessage{};
  if (Buffer.size() < 2 || !(static_cast<uint8_t>(Buffer[0]) & 0x20)) return false;
  int32_t pos = 2;
  int32_t type = 0;
  const int32_t outer = ASNDecLen(pos, Buffer);
  if (static_cast<int64_t>(outer) > static_cast<int64_t>(Buffer.size()) - 2) return false;
  auto next = [&] { return ASNItem(pos, Buffer, type); };
  auto nextInt = [&] { return StrToIntDef(next(), 0); };
  M.Version = nextInt();
  if (M.Version == SNMP_V3) {
    next();
    next();
    M.MaxSize = nextInt();
    const std::string flags = next();
    M.FlagsOctet = flags.empty() ? 0 : static_cast<uint8_t>(flags[0]);
    const int32_t model = nextInt();
    const std::string security = next();
    if (model == 3 && !security.empty()) {
      int32_t spos = 1;
      int32_t stype = 0;
      auto snext = [&] { return ASNItem(spos, security, stype); };
      snext();
      M.AuthEngineID = snext();
      M.AuthEngineBoots = StrToIntDef(snext(), 0);
      M.AuthEngineTime = StrToIntDef(snext(), 0);
      M.UserName = snext();
      M.AuthKey = snext();
      M.PrivSalt = snext();
    }
    if ((M.FlagsOctet & 3) == 1 || (M.FlagsOctet & 3) == 3) return false;
    next();
    M.ContextEngineID = next();
    M.ContextName = next();
  } else {
    M.Community = next();
  }
  next();
  M.PDUType = type;
  if (M.PDUType == PDUTrap) {
    M.TrapEnterprise = next();
    M.TrapHost = next();
    M.TrapGen = nextInt();
    M.TrapSpec = nextInt();
    M.TrapTimeTicks = nextInt();
  } else {
    M.ID = nextInt();
    M.ErrorStatus = nextInt();
    M.ErrorIndex = nextInt();
  }
  next();
  while (pos < outer) {
    next();
    const std::string name = next();
    const std::string value = next();
    if (!name.empty()) M.Bindings.push_back(TSNMPMib{name, value, type});
  }
  return true;
}

// The first field in which the record differs from the reference, or empty.
inline const char* FirstDifference(const ReferenceMessage& M, const TSNMPRec& R) {
  if (R.FVersion != M.Version) return "version";
  if (R.FCommunity != M.Community) return "community";
  if (R.FPDUType != M.PDUType) return "PDU type";
  if (R.FID != M.ID || R.FErrorStatus != M.ErrorStatus || R.FErrorIndex != M.ErrorIndex)
    return "request-id or error fields";
  if (R.FOldTrapEnterprise != M.TrapEnterprise || R.FOldTrapHost != M.TrapHost ||
      R.FOldTrapGen != M.TrapGen || R.FOldTrapSpec != M.TrapSpec ||
      R.FOldTrapTimeTicks != M.TrapTimeTicks)
    return "trap fields";
  if (M.Version == SNMP_V3) {
    const bool reportable = (M.FlagsOctet & 4) != 0;
    if (R.FMaxSize != M.MaxSize || R.FFlagReportable != reportable || R.FFlags != NoAuthNoPriv)
      return "version 3 header";
    if (R.FAuthEngineID != M.AuthEngineID || R.FAuthEngineBoots != M.AuthEngineBoots ||
        R.FAuthEngineTime != M.AuthEngineTime || R.FUserName != M.UserName ||
        R.FAuthKey != M.AuthKey || R.FPrivSalt != M.PrivSalt)
      return "security parameters";
    if (R.FContextEngineID != M.ContextEngineID || R.FContextName != M.ContextName)
      return "context";
  }
  if (R.FSNMPMibList.size() != M.Bindings.size()) return "binding count";
  for (size_t i = 0; i < M.Bindings.size(); ++i) {
    const TSNMPMib& a = R.FSNMPMibList[i];
    const TSNMPMib& b = M.Bindings[i];
    if (a.FOID != b.FOID || a.FValue != b.FValue || a.FValueType != b.FValueType) return "binding";
  }
  return nullptr;
}

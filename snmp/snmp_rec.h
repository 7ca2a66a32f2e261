// One SNMP message in memory (versions 1, 2c and 3) with its variable
// bindings; EncodeBuf writes it as BER octets and DecodeBuf reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/snmp_v3_types.h"

constexpr int32_t SNMP_V1 = 0;
constexpr int32_t SNMP_V2C = 1;
constexpr int32_t SNMP_V3 = 3;

constexpr int32_t PDUGetRequest = 0xA0;
constexpr int32_t PDUGetNextRequest = 0xA1;
constexpr int32_t PDUGetResponse = 0xA2;
constexpr int32_t PDUSetRequest = 0xA3;
constexpr int32_t PDUTrap = 0xA4;
constexpr int32_t PDUGetBulkRequest = 0xA5;
constexpr int32_t PDUInformRequest = 0xA6;
constexpr int32_t PDUTrapV2 = 0xA7;
constexpr int32_t PDUReport = 0xA8;

constexpr int32_t ENoError = 0;
constexpr int32_t ETooBig = 1;
constexpr int32_t ENoSuchName = 2;
constexpr int32_t EBadValue = 3;
constexpr int32_t EReadOnly = 4;
constexpr int32_t EGenErr = 5;
constexpr int32_t ENoAccess = 6;
constexpr int32_t EWrongType = 7;
constexpr int32_t EWrongLength = 8;
constexpr int32_t EWrongEncoding = 9;
constexpr int32_t EWrongValue = 10;
constexpr int32_t ENoCreation = 11;
constexpr int32_t EInconsistentValue = 12;
constexpr int32_t EResourceUnavailable = 13;
constexpr int32_t ECommitFailed = 14;
constexpr int32_t EUndoFailed = 15;
constexpr int32_t EAuthorizationError = 16;
constexpr int32_t ENotWritable = 17;
constexpr int32_t EInconsistentName = 18;

// The community a cleared record carries: what agents answer by default.
inline const std::string DefaultCommunity = "public";

// One variable binding: dotted identifier, value as text or raw octets, and
// the value's BER tag.
struct TSNMPMib {
  std::string FOID;
  std::string FValue;
  int32_t FValueType = 0;
};

// What a record needs to verify and decrypt version 3 messages: the
// authentication and privacy protocols and their passwords. A reply record
// takes these from its query as one value.
struct V3Security {
  TV3Auth AuthMode = AuthMD5;
  std::string Password;
  TV3Priv PrivMode = PrivDES;
  std::string PrivPassword;
};

// Fields are public and read and written directly; values travel as text
// (decimal numbers, dotted identifiers and addresses) or raw octets.
class TSNMPRec {
 public:
  TSNMPRec();

  int32_t FVersion = SNMP_V1;
  int32_t FPDUType = 0;
  int32_t FID = 1;           // request-id of the next EncodeBuf; msgID of version 3
  int32_t FMsgID = 0;        // msgID of the last decoded version 3 message, else 0
  int32_t FErrorStatus = 0;  // also non-repeaters of a GetBulk
  int32_t FErrorIndex = 0;   // also max-repetitions of a GetBulk
  std::string FCommunity;
  std::vector<TSNMPMib> FSNMPMibList;
  int32_t FMaxSize = 1472;
  TV3Flags FFlags = NoAuthNoPriv;
  bool FFlagReportable = false;
  std::string FContextEngineID;
  std::string FContextName;
  TV3Auth FAuthMode = AuthMD5;
  std::string FAuthEngineID;
  int32_t FAuthEngineBoots = 0;
  int32_t FAuthEngineTime = 0;
  uint32_t FAuthEngineTimeStamp = 0;  // tick at which FAuthEngineTime was learned; 0 = never
  std::string FUserName;
  std::string FPassword;
  std::string FAuthKey;
  TV3Priv FPrivMode = PrivDES;
  std::string FPrivPassword;
  std::string FPrivKey;
  std::string FPrivSalt;
  int32_t FPrivSaltCounter = 0;
  std::string FOldTrapEnterprise;
  std::string FOldTrapHost;
  int32_t FOldTrapGen = 0;
  int32_t FOldTrapSpec = 0;
  int32_t FOldTrapTimeTicks = 0;

  // Empties the message but keeps the request-id, the maximum size and the
  // version 3 security settings (modes and passwords).
  void Clear();
  // The version 3 security settings: FAuthMode, FPassword, FPrivMode and
  // FPrivPassword together.
  V3Security Security() const;
  void SetSecurity(const V3Security& Security);
  void MIBAdd(const std::string& MIB, const std::string& Value, int32_t ValueType);
  void MIBDelete(int32_t Index);
  int32_t MIBCount() const;
  TSNMPMib* MIBByIndex(int32_t Index);
  std::string MIBGet(const std::string& MIB) const;

  // The whole message; FID grows by one. Empty only when a version 3
  // security step failed (a cryptographic primitive reported an error).
  std::string EncodeBuf();
  // True when the octets had the form of a message (and, for authenticated
  // version 3, a valid code); the record then holds what was read.
  bool DecodeBuf(const std::string& Buffer);

 private:
  // The item that stands for the scoped PDU: itself, or with AuthPriv its
  // ciphertext as an OCTET STRING (empty when the cipher failed).
  std::string EncryptPDU(const std::string& Value, int32_t EngineTime);
  bool DecryptPDU(const std::string& Value, std::string& Plain);
};

// Message record of the SNMP client: BER layout of versions 1, 2c and 3 and
// the points where version 3 security authenticates and encrypts.
#include "snmp/snmp_rec.h"

#include "platform/tick_count.h"
#include "snmp/asn1util.h"
#include "snmp/usm.h"

namespace {

std::string IntItem(int32_t Value) { return ASNObject(ASNEncInt(Value), ASN1_INT); }

// Four octets from dotted text; missing or unreadable fields give 00.
std::string IPToOctets(const std::string& Text) {
  std::string octets;
  size_t from = 0;
  for (int field = 0; field < 4; ++field) {
    std::string part;
    if (from <= Text.size()) {
      const auto dot = Text.find('.', from);
      part = Text.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
      from = dot == std::string::npos ? Text.size() + 1 : dot + 1;
    }
    const auto first = part.find_first_not_of(' ');
    const auto last = part.find_last_not_of(' ');
    part = first == std::string::npos ? std::string() : part.substr(first, last - first + 1);
    octets.push_back(static_cast<char>(StrToIntDef(part, 0) & 0xFF));
  }
  return octets;
}

std::string ValueContent(const TSNMPMib& Mib) {
  switch (Mib.FValueType) {
    case ASN1_INT:
      return ASNEncInt(StrToIntDef(Mib.FValue, 0));
    case ASN1_COUNTER:
    case ASN1_GAUGE:
    case ASN1_TIMETICKS:
      return ASNEncUInt(StrToIntDef(Mib.FValue, 0));
    case ASN1_OBJID:
      return MibToId(Mib.FValue);
    case ASN1_IPADDR:
      return IPToOctets(Mib.FValue);
    case ASN1_NULL:
      return {};
    default:
      return Mib.FValue;
  }
}

uint8_t FlagsOctet(TV3Flags Flags, bool Reportable) {
  uint8_t octet = Flags == AuthNoPriv ? 0x01 : Flags == AuthPriv ? 0x03 : 0x00;
  if (Reportable) octet |= 0x04;
  return octet;
}

// Reads items in one flat series; the helpers say what each read is for.
struct TReader {
  std::string Buffer;
  int32_t Pos = 1;
  int32_t LastType = 0;

  std::string Next() { return ASNItem(Pos, Buffer, LastType); }
  int32_t NextInt() { return StrToIntDef(Next(), 0); }
  void StepInto() { Next(); }
};

}  // namespace

TSNMPRec::TSNMPRec() {
  Clear();
  FAuthMode = AuthMD5;
  FPassword.clear();
  FPrivMode = PrivDES;
  FPrivPassword.clear();
  FID = 1;
  FMaxSize = 1472;
}

void TSNMPRec::Clear() {
  FVersion = SNMP_V1;
  FPDUType = 0;
  FErrorStatus = 0;
  FErrorIndex = 0;
  FCommunity = DefaultCommunity;
  FSNMPMibList.clear();
  FFlags = NoAuthNoPriv;
  FFlagReportable = false;
  FContextEngineID.clear();
  FContextName.clear();
  FAuthEngineID.clear();
  FAuthEngineBoots = 0;
  FAuthEngineTime = 0;
  FAuthEngineTimeStamp = 0;
  FUserName.clear();
  FAuthKey.clear();
  FPrivKey.clear();
  FPrivSalt.clear();
  FPrivSaltCounter = RandomBelow(2147483647);
  FOldTrapEnterprise.clear();
  FOldTrapHost.clear();
  FOldTrapGen = 0;
  FOldTrapSpec = 0;
  FOldTrapTimeTicks = 0;
}

void TSNMPRec::MIBAdd(const std::string& MIB, const std::string& Value, int32_t ValueType) {
  FSNMPMibList.push_back(TSNMPMib{MIB, Value, ValueType});
}

void TSNMPRec::MIBDelete(int32_t Index) {
  if (Index >= 0 && Index < MIBCount()) FSNMPMibList.erase(FSNMPMibList.begin() + Index);
}

int32_t TSNMPRec::MIBCount() const { return static_cast<int32_t>(FSNMPMibList.size()); }

TSNMPMib* TSNMPRec::MIBByIndex(int32_t Index) {
  if (Index < 0 || Index >= MIBCount()) return nullptr;
  return &FSNMPMibList[static_cast<size_t>(Index)];
}

std::string TSNMPRec::MIBGet(const std::string& MIB) const {
  for (const auto& mib : FSNMPMibList)
    if (mib.FOID == MIB) return mib.FValue;
  return {};
}

std::string TSNMPRec::EncodeBuf() {
  std::string bindings;
  for (const auto& mib : FSNMPMibList)
    bindings += ASNObject(ASNObject(MibToId(mib.FOID), ASN1_OBJID) +
                              ASNObject(ValueContent(mib), mib.FValueType),
                          ASN1_SEQ);
  std::string pdu;
  if (FPDUType == PDUTrap) {
    pdu = ASNObject(MibToId(FOldTrapEnterprise), ASN1_OBJID) +
          ASNObject(IPToOctets(FOldTrapHost), ASN1_IPADDR) + IntItem(FOldTrapGen) +
          IntItem(FOldTrapSpec) + ASNObject(ASNEncUInt(FOldTrapTimeTicks), ASN1_TIMETICKS);
  } else {
    pdu = IntItem(FID) + IntItem(FErrorStatus) + IntItem(FErrorIndex);
  }
  pdu = ASNObject(pdu + ASNObject(bindings, ASN1_SEQ), FPDUType);

  std::string message;
  if (FVersion != SNMP_V3) {
    message = ASNObject(IntItem(FVersion) + ASNObject(FCommunity, ASN1_OCTSTR) + pdu, ASN1_SEQ);
  } else {
    // Worked out once so that the message and the AES vector carry the same time.
    uint32_t elapsed = 0;
    if (FAuthEngineTimeStamp != 0) elapsed = (TickCount32() - FAuthEngineTimeStamp) / 1000;
    const auto engineTime =
        static_cast<int32_t>(static_cast<uint32_t>(FAuthEngineTime) + elapsed);
    if (FContextEngineID.empty()) FContextEngineID = FAuthEngineID;
    const std::string scoped = ASNObject(
        ASNObject(FContextEngineID, ASN1_OCTSTR) + ASNObject(FContextName, ASN1_OCTSTR) + pdu,
        ASN1_SEQ);
    const std::string msgData = EncryptPDU(scoped, engineTime);
    const std::string head =
        IntItem(FVersion) +
        ASNObject(IntItem(FID) + IntItem(FMaxSize) +
                      ASNObject(std::string(1, static_cast<char>(FlagsOctet(FFlags, FFlagReportable))),
                                ASN1_OCTSTR) +
                      IntItem(3),
                  ASN1_SEQ);
    const std::string authbeg = ASNObject(FAuthEngineID, ASN1_OCTSTR) + IntItem(FAuthEngineBoots) +
                                IntItem(engineTime) + ASNObject(FUserName, ASN1_OCTSTR);
    auto build = [&](const std::string& authParams) {
      const std::string security = ASNObject(
          authbeg + ASNObject(authParams, ASN1_OCTSTR) + ASNObject(FPrivSalt, ASN1_OCTSTR), ASN1_SEQ);
      return ASNObject(head + ASNObject(security, ASN1_OCTSTR) + msgData, ASN1_SEQ);
    };
    if (msgData.empty()) {
      message.clear();
    } else if (FFlags == AuthNoPriv || FFlags == AuthPriv) {
      FAuthKey = V3AuthCode(FAuthMode, FPassword, FAuthEngineID, build(std::string(12, '\0')));
      message = FAuthKey.size() == 12 ? build(FAuthKey) : std::string();
    } else {
      message = build(FAuthKey);
    }
  }
  ++FID;
  return message;
}

std::string TSNMPRec::EncryptPDU(const std::string& Value, int32_t EngineTime) {
  FPrivKey.clear();
  if (FFlags != AuthPriv) return Value;
  const TV3PrivInput in{FAuthMode, FPrivMode, FPrivPassword, FAuthEngineID, FAuthEngineBoots, EngineTime};
  std::string cipher;
  if (!V3Encrypt(in, FPrivSaltCounter, Value, FPrivKey, FPrivSalt, cipher)) return {};
  FPrivSaltCounter = NextSaltCounter(FPrivSaltCounter);
  return ASNObject(cipher, ASN1_OCTSTR);
}

bool TSNMPRec::DecryptPDU(const std::string& Value, std::string& Plain) {
  FPrivKey.clear();
  if (FFlags != AuthPriv) {
    Plain = Value;
    return true;
  }
  const TV3PrivInput in{FAuthMode, FPrivMode, FPrivPassword, FAuthEngineID, FAuthEngineBoots,
                        FAuthEngineTime};
  return V3Decrypt(in, FPrivSalt, Value, FPrivKey, Plain);
}

bool TSNMPRec::DecodeBuf(const std::string& Buffer) {
  Clear();
  if (Buffer.size() < 2 || !(static_cast<uint8_t>(Buffer[0]) & 0x20)) return false;
  TReader in{Buffer, 2, 0};
  int32_t L = ASNDecLen(in.Pos, in.Buffer);
  if (static_cast<int64_t>(L) > static_cast<int64_t>(Buffer.size()) - 2) return false;
  FVersion = in.NextInt();
  if (FVersion == SNMP_V3) {
    in.StepInto();
    in.Next();  // msgID: the PDU's request-id is the one kept
    FMaxSize = in.NextInt();
    const std::string flags = in.Next();
    const uint8_t b = flags.empty() ? 0 : static_cast<uint8_t>(flags[0]);
    FFlagReportable = (b & 0x04) != 0;
    FFlags = (b & 3) == 1 ? AuthNoPriv : (b & 3) == 3 ? AuthPriv : NoAuthNoPriv;
    const int32_t model = in.NextInt();
    const std::string s = in.Next();
    // Where the authentication parameters sit in Buffer, counted from 0,
    // so that the check can zero them in place.
    int64_t authOffset = -1;
    if (model == 3 && !s.empty()) {
      const int64_t sStart = static_cast<int64_t>(in.Pos) - static_cast<int64_t>(s.size());
      TReader sec{s, 1, 0};
      sec.StepInto();
      FAuthEngineID = sec.Next();
      FAuthEngineBoots = sec.NextInt();
      FAuthEngineTime = sec.NextInt();
      FAuthEngineTimeStamp = TickCount32();
      FUserName = sec.Next();
      FAuthKey = sec.Next();
      authOffset = (sStart - 1) + (static_cast<int64_t>(sec.Pos) - 1) - static_cast<int64_t>(FAuthKey.size());
      FPrivSalt = sec.Next();
    }
    if (FFlags == AuthNoPriv || FFlags == AuthPriv) {
      if (authOffset < 0 || FAuthKey.size() != 12) return false;
      if (!V3CheckAuth(FAuthMode, FPassword, FAuthEngineID, Buffer, static_cast<size_t>(authOffset),
                       FAuthKey))
        return false;
    }
    if (FFlags == AuthPriv) {
      const int32_t p = in.Pos;
      const std::string cipher = in.Next();
      if (in.LastType != ASN1_OCTSTR) return false;
      std::string plain;
      if (!DecryptPDU(cipher, plain)) return false;
      in.Buffer = Buffer.substr(0, static_cast<size_t>(p - 1)) + plain;
      in.Pos = p;
      if (static_cast<int64_t>(in.Buffer.size()) < L) L = static_cast<int32_t>(in.Buffer.size());
    }
    in.StepInto();
    FContextEngineID = in.Next();
    FContextName = in.Next();
  } else {
    FCommunity = in.Next();
  }
  in.StepInto();
  FPDUType = in.LastType;
  if (FPDUType == PDUTrap) {
    FOldTrapEnterprise = in.Next();
    FOldTrapHost = in.Next();
    FOldTrapGen = in.NextInt();
    FOldTrapSpec = in.NextInt();
    FOldTrapTimeTicks = in.NextInt();
  } else {
    FID = in.NextInt();
    FErrorStatus = in.NextInt();
    FErrorIndex = in.NextInt();
  }
  in.StepInto();
  // L never exceeds the buffer length, so Pos < L leaves at least two octets
  // at Pos: the first read of every pass moves Pos on and the loop ends.
  while (in.Pos < L) {
    in.StepInto();
    const std::string name = in.Next();
    const std::string value = in.Next();
    if (!name.empty()) MIBAdd(name, value, in.LastType);
  }
  return true;
}

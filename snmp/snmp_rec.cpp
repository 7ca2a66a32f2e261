// Message record of the SNMP client: BER layout of versions 1, 2c and 3 and
// the points where version 3 security authenticates and encrypts.
#include "snmp/snmp_rec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/tick_count.h"
#include "snmp/asn1util.h"
#include "snmp/usm.h"

namespace {

// A BER tag with this bit set is a constructed item: its content is items.
constexpr uint8_t kConstructedBit = 0x20;
// msgSecurityModel of the user-based security model, the only one spoken.
constexpr int32_t kUserBasedSecurityModel = 3;
// msgFlags bits: authentication, privacy, and "a report may be sent back".
constexpr uint8_t kMsgFlagAuth = 0x01;
constexpr uint8_t kMsgFlagPriv = 0x02;
constexpr uint8_t kMsgFlagReportable = 0x04;
// A cleared record's salt counter starts at a random point of the
// non-negative 32-bit range (this bound excluded), so that records
// encrypting under one key are unlikely to repeat each other's salts.
constexpr int32_t kSaltCounterStartBound = 2147483647;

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
  uint8_t octet = 0;
  if (Flags == AuthNoPriv || Flags == AuthPriv) octet |= kMsgFlagAuth;
  if (Flags == AuthPriv) octet |= kMsgFlagPriv;
  if (Reportable) octet |= kMsgFlagReportable;
  return octet;
}

// Writes a message from its last octet to its first, so that every length
// is known when its item is closed and nothing is copied from level to level.
class BackWriter {
 public:
  explicit BackWriter(size_t Expected) : FBuf(Expected, '\0'), FPos(Expected) {}

  size_t Size() const { return FBuf.size() - FPos; }
  void Put(const char* Data, size_t Count) {
    Reserve(Count);
    FPos -= Count;
    std::memcpy(FBuf.data() + FPos, Data, Count);
  }
  void Put(const std::string& Data) { Put(Data.data(), Data.size()); }
  void PutOctet(uint8_t Octet) {
    Reserve(1);
    FBuf[--FPos] = static_cast<char>(Octet);
  }
  // Closes the item whose content began when Size() was Mark.
  void Wrap(size_t Mark, int32_t Tag) {
    const size_t length = Size() - Mark;
    if (length < 0x80) {
      PutOctet(static_cast<uint8_t>(length));
    } else {
      Put(ASNEncLen(static_cast<int32_t>(length)));
    }
    PutOctet(static_cast<uint8_t>(Tag & 0xFF));
  }
  void PutItem(const std::string& Content, int32_t Tag) {
    const size_t mark = Size();
    Put(Content);
    Wrap(mark, Tag);
  }
  void PutInt(int32_t Value) {
    char octets[5];
    size_t count = 0;
    auto pattern = static_cast<uint32_t>(Value);
    if (Value < 0) {
      count = 4;
    } else {
      do {
        ++count;
        pattern >>= 8;
      } while (pattern != 0 && count < 4);
      pattern = static_cast<uint32_t>(Value);
    }
    for (size_t i = 0; i < count; ++i)
      octets[count - 1 - i] = static_cast<char>((pattern >> (8 * i)) & 0xFF);
    const size_t mark = Size();
    Put(octets, count);
    if (Value >= 0 && (static_cast<uint8_t>(octets[0]) & 0x80)) PutOctet(0);
    Wrap(mark, ASN1_INT);
  }
  std::string Take() {
    FBuf.erase(0, FPos);
    FPos = 0;
    return std::move(FBuf);
  }

 private:
  void Reserve(size_t Count) {
    if (FPos >= Count) return;
    const size_t grow = std::max(FBuf.size(), Count);
    FBuf.insert(0, grow, '\0');
    FPos += grow;
  }
  std::string FBuf;
  size_t FPos;
};

// Reads items in one flat series. The buffer is the caller's, unless a
// decrypted scoped PDU had to take the place of its ciphertext.
struct ItemReader {
  const std::string* Buffer;
  int32_t Pos = 1;
  int32_t LastType = 0;
  std::string Owned;

  std::string Next() { return ASNItem(Pos, *Buffer, LastType); }
  // The int of an item: its text read as a decimal; numbers are read
  // straight from their content, which gives the same value.
  int32_t NextInt() {
    const int32_t start = Pos;
    int32_t size = 0;
    if (ASNItemHead(Pos, *Buffer, LastType, size)) {
      const char* content = Buffer->data() + (Pos - 1);
      switch (LastType) {
        case ASN1_BOOL:
        case ASN1_INT:
        case ASN1_ENUM:
          Pos += size;
          return ASNContentInt(content, static_cast<size_t>(size));
        case ASN1_COUNTER:
        case ASN1_GAUGE:
        case ASN1_TIMETICKS:
          Pos += size;
          return ASNContentUInt(content, static_cast<size_t>(size));
        default:
          break;
      }
    } else {
      return 0;
    }
    Pos = start;
    return StrToIntDef(Next(), 0);
  }
  // Enters a constructed item or passes over a primitive one, as a discarded
  // ASNItem would.
  void StepInto() {
    int32_t size = 0;
    if (ASNItemHead(Pos, *Buffer, LastType, size) && !(LastType & kConstructedBit)) Pos += size;
  }
};

}  // namespace

TSNMPRec::TSNMPRec() {
  Clear();
  SetSecurity(V3Security{});
  FID = 1;
  FMaxSize = 1472;
}

void TSNMPRec::Clear() {
  FVersion = SNMP_V1;
  FPDUType = 0;
  FMsgID = 0;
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
  FPrivSaltCounter = platform::RandomBelow(kSaltCounterStartBound);
  FOldTrapEnterprise.clear();
  FOldTrapHost.clear();
  FOldTrapGen = 0;
  FOldTrapSpec = 0;
  FOldTrapTimeTicks = 0;
}

V3Security TSNMPRec::Security() const {
  return V3Security{FAuthMode, FPassword, FPrivMode, FPrivPassword};
}

void TSNMPRec::SetSecurity(const V3Security& Security) {
  FAuthMode = Security.AuthMode;
  FPassword = Security.Password;
  FPrivMode = Security.PrivMode;
  FPrivPassword = Security.PrivPassword;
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

namespace {

// Back to front: the bindings first (last binding first), then the header
// items before them, then the PDU's own tag and length around all of it.
void WritePDU(const TSNMPRec& Rec, BackWriter& Out) {
  const size_t pduMark = Out.Size();
  const size_t bindingsMark = pduMark;
  for (auto mib = Rec.FSNMPMibList.rbegin(); mib != Rec.FSNMPMibList.rend(); ++mib) {
    const size_t bindingMark = Out.Size();
    Out.PutItem(ValueContent(*mib), mib->FValueType);
    Out.PutItem(MibToId(mib->FOID), ASN1_OBJID);
    Out.Wrap(bindingMark, ASN1_SEQ);
  }
  Out.Wrap(bindingsMark, ASN1_SEQ);
  if (Rec.FPDUType == PDUTrap) {
    Out.PutItem(ASNEncUInt(Rec.FOldTrapTimeTicks), ASN1_TIMETICKS);
    Out.PutInt(Rec.FOldTrapSpec);
    Out.PutInt(Rec.FOldTrapGen);
    Out.PutItem(IPToOctets(Rec.FOldTrapHost), ASN1_IPADDR);
    Out.PutItem(MibToId(Rec.FOldTrapEnterprise), ASN1_OBJID);
  } else {
    Out.PutInt(Rec.FErrorIndex);
    Out.PutInt(Rec.FErrorStatus);
    Out.PutInt(Rec.FID);
  }
  Out.Wrap(pduMark, Rec.FPDUType);
}

}  // namespace

std::string TSNMPRec::EncodeBuf() {
  BackWriter out(96 + FCommunity.size() + 24 * FSNMPMibList.size());
  WritePDU(*this, out);
  std::string message;
  if (FVersion != SNMP_V3) {
    out.PutItem(FCommunity, ASN1_OCTSTR);
    out.PutInt(FVersion);
    out.Wrap(0, ASN1_SEQ);
    message = out.Take();
  } else {
    const std::string pdu = out.Take();
    // Worked out once so that the message and the AES vector carry the same time.
    uint32_t elapsed = 0;
    if (FAuthEngineTimeStamp != 0)
      elapsed = (platform::TickCount32() - FAuthEngineTimeStamp) / 1000;
    const auto engineTime = static_cast<int32_t>(static_cast<uint32_t>(FAuthEngineTime) + elapsed);
    if (FContextEngineID.empty()) FContextEngineID = FAuthEngineID;
    const std::string scoped = ASNObject(
        ASNObject(FContextEngineID, ASN1_OCTSTR) + ASNObject(FContextName, ASN1_OCTSTR) + pdu,
        ASN1_SEQ);
    const std::string msgData = EncryptPDU(scoped, engineTime);
    const std::string head =
        IntItem(FVersion) +
        ASNObject(
            IntItem(FID) + IntItem(FMaxSize) +
                ASNObject(std::string(1, static_cast<char>(FlagsOctet(FFlags, FFlagReportable))),
                          ASN1_OCTSTR) +
                IntItem(kUserBasedSecurityModel),
            ASN1_SEQ);
    const std::string authbeg = ASNObject(FAuthEngineID, ASN1_OCTSTR) + IntItem(FAuthEngineBoots) +
                                IntItem(engineTime) + ASNObject(FUserName, ASN1_OCTSTR);
    auto build = [&](const std::string& authParams) {
      const std::string security = ASNObject(
          authbeg + ASNObject(authParams, ASN1_OCTSTR) + ASNObject(FPrivSalt, ASN1_OCTSTR),
          ASN1_SEQ);
      return ASNObject(head + ASNObject(security, ASN1_OCTSTR) + msgData, ASN1_SEQ);
    };
    if (msgData.empty()) {
      message.clear();
    } else if (FFlags == AuthNoPriv || FFlags == AuthPriv) {
      FAuthKey = V3AuthCode(FAuthMode, FPassword, FAuthEngineID,
                            build(std::string(V3AuthCodeLength(FAuthMode), '\0')));
      message = !FAuthKey.empty() && FAuthKey.size() == V3AuthCodeLength(FAuthMode)
                    ? build(FAuthKey)
                    : std::string();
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
  const V3PrivInput in{FAuthMode,     FPrivMode,        FPrivPassword,
                       FAuthEngineID, FAuthEngineBoots, EngineTime};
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
  const V3PrivInput in{FAuthMode,     FPrivMode,        FPrivPassword,
                       FAuthEngineID, FAuthEngineBoots, FAuthEngineTime};
  return V3Decrypt(in, FPrivSalt, Value, FPrivKey, Plain);
}

bool TSNMPRec::DecodeBuf(const std::string& Buffer) {
  Clear();
  if (Buffer.size() < 2 || !(static_cast<uint8_t>(Buffer[0]) & kConstructedBit)) return false;
  ItemReader in{&Buffer, 2, 0, {}};
  int32_t L = ASNDecLen(in.Pos, Buffer);
  if (static_cast<int64_t>(L) > static_cast<int64_t>(Buffer.size()) - 2) return false;
  FVersion = in.NextInt();
  if (FVersion == SNMP_V3) {
    in.StepInto();
    // Kept apart from the PDU's request-id: a report may carry no usable
    // request-id, so its msgID alone ties it to the request.
    FMsgID = in.NextInt();
    FMaxSize = in.NextInt();
    const std::string flags = in.Next();
    const uint8_t b = flags.empty() ? 0 : static_cast<uint8_t>(flags[0]);
    FFlagReportable = (b & kMsgFlagReportable) != 0;
    // Privacy without authentication is no level of its own: read as none.
    const uint8_t level = b & (kMsgFlagAuth | kMsgFlagPriv);
    FFlags = level == kMsgFlagAuth                    ? AuthNoPriv
             : level == (kMsgFlagAuth | kMsgFlagPriv) ? AuthPriv
                                                      : NoAuthNoPriv;
    const int32_t model = in.NextInt();
    const std::string s = in.Next();
    // Where the authentication parameters sit in Buffer, counted from 0,
    // so that the check can zero them in place.
    int64_t authOffset = -1;
    if (model == kUserBasedSecurityModel && !s.empty()) {
      const int64_t sStart = static_cast<int64_t>(in.Pos) - static_cast<int64_t>(s.size());
      ItemReader sec{&s, 1, 0, {}};
      sec.StepInto();
      FAuthEngineID = sec.Next();
      FAuthEngineBoots = sec.NextInt();
      FAuthEngineTime = sec.NextInt();
      FAuthEngineTimeStamp = platform::TickCount32();
      FUserName = sec.Next();
      FAuthKey = sec.Next();
      authOffset = (sStart - 1) + (static_cast<int64_t>(sec.Pos) - 1) -
                   static_cast<int64_t>(FAuthKey.size());
      FPrivSalt = sec.Next();
    }
    if (FFlags == AuthNoPriv || FFlags == AuthPriv) {
      if (authOffset < 0 || FAuthKey.size() != V3AuthCodeLength(FAuthMode)) return false;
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
      in.Owned = Buffer.substr(0, static_cast<size_t>(p - 1)) + plain;
      in.Buffer = &in.Owned;
      in.Pos = p;
      if (static_cast<int64_t>(in.Owned.size()) < L) L = static_cast<int32_t>(in.Owned.size());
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
    std::string name = in.Next();
    std::string value = in.Next();
    if (!name.empty())
      FSNMPMibList.push_back(TSNMPMib{std::move(name), std::move(value), in.LastType});
  }
  return true;
}

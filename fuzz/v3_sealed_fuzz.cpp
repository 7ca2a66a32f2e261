// libFuzzer entry for what the reader does after a version 3 message passed
// its code check: any octets, encrypted and authenticated with the reply
// record's own passwords, must decrypt and be read without a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "snmp/asn1util.h"
#include "snmp/snmp_rec.h"
#include "snmp/usm.h"

namespace {

const std::string kEngineID("\x80\x00\x1f\x88\x80\x5e\x11\x2a\x3b\x4c\x5d\x6e\x7f", 13);
const std::string kAuthPass = "sealed-auth-pass";
const std::string kPrivPass = "sealed-priv-pass";

std::string IntItem(int32_t Value) { return ASNObject(ASNEncInt(Value), ASN1_INT); }

// An authPriv message laid out as an agent sends it, around ciphertext of
// Plain; Cut octets come off the end of the ciphertext and CipherTag is the
// tag of the item that carries it (an OCTET STRING from a sound agent).
std::string Seal(TV3Auth Auth, TV3Priv Priv, int32_t Boots, int32_t Time, const std::string& Plain,
                 size_t Cut, int32_t CipherTag) {
  const V3PrivInput in{Auth, Priv, kPrivPass, kEngineID, Boots, Time};
  std::string key, salt, cipher;
  if (!V3Encrypt(in, 0x1234567, Plain, key, salt, cipher)) std::abort();
  cipher.resize(cipher.size() > Cut ? cipher.size() - Cut : 0);
  const std::string head =
      IntItem(SNMP_V3) +
      ASNObject(IntItem(77) + IntItem(1472) + ASNObject("\x03", ASN1_OCTSTR) + IntItem(3),
                ASN1_SEQ);
  auto build = [&](const std::string& code) {
    const std::string security =
        ASNObject(ASNObject(kEngineID, ASN1_OCTSTR) + IntItem(Boots) + IntItem(Time) +
                      ASNObject("sealed-user", ASN1_OCTSTR) + ASNObject(code, ASN1_OCTSTR) +
                      ASNObject(salt, ASN1_OCTSTR),
                  ASN1_SEQ);
    return ASNObject(head + ASNObject(security, ASN1_OCTSTR) + ASNObject(cipher, CipherTag),
                     ASN1_SEQ);
  };
  const std::string code = V3AuthCode(Auth, kAuthPass, kEngineID, build(std::string(12, '\0')));
  if (code.size() != 12) std::abort();
  return build(code);
}

}  // namespace

// First octet: digest (bit 0), cipher (bits 1-2, taken modulo 3), ciphertext
// carried in a SEQUENCE instead (bit 3), octets cut off the ciphertext (bits
// 4-7: a DES text that is not whole blocks, a short one). The rest is the
// scoped PDU to seal, well formed or not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const auto auth = (Data[0] & 1) != 0 ? AuthSHA1 : AuthMD5;
  const auto priv = static_cast<TV3Priv>(((Data[0] >> 1) & 3) % 3);
  const std::string plain(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const bool wrongTag = (Data[0] & 0x08) != 0;
  const size_t cut = Data[0] >> 4;
  const std::string message =
      Seal(auth, priv, 5, 86400, plain, cut, wrongTag ? ASN1_SEQ : ASN1_OCTSTR);

  TSNMPRec reply;
  reply.FAuthMode = auth;
  reply.FPassword = kAuthPass;
  reply.FPrivMode = priv;
  reply.FPrivPassword = kPrivPass;
  // Authentic, so only a ciphertext outside an OCTET STRING may be refused;
  // a short or ragged ciphertext decrypts to what it holds.
  const bool accepted = reply.DecodeBuf(message);
  if (accepted == wrongTag) std::abort();
  if (!accepted) return 0;
  if (reply.FFlags != AuthPriv || reply.FUserName != "sealed-user") std::abort();
  for (int32_t i = 0; i < reply.MIBCount(); ++i)
    if (reply.MIBByIndex(i) == nullptr) std::abort();
  return 0;
}

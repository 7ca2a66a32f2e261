// Version 3 messages through our own encoder and decoder: every security level
// and protocol pair (triple-DES has no peer here), codes, salts and key errors.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/tick_count.h"
#include "snmp/asn1util.h"
#include "snmp/snmp_rec.h"
#include "snmp/usm.h"

namespace {

// Encodes version 3 messages from one record, decodes them with a second one and compares the two.
// Response fills the sending record, while Reader gives the receiving one just the modes and
// passwords, so whatever else it holds after DecodeBuf came from the message or was derived from
// it. EncodeBuf leaves its code, keys, salt and salt counter in the sending record, so tests read
// them there after the call.
const std::string kEngine("\x80\x00\x1f\x88\x80\x11\x22\x33\x44", 9);
const char* kOid = "1.3.6.1.2.1.2.2.1.8.3";

struct Security {
  TV3Flags flags;
  TV3Auth auth;
  TV3Priv priv;
};

// A response as an agent would send it, learned 300 seconds ago so that the
// time it carries is not the stored one.
TSNMPRec Response(const Security& s) {
  TSNMPRec rec;
  rec.FVersion = SNMP_V3;
  rec.FPDUType = PDUGetResponse;
  rec.FFlags = s.flags;
  rec.FAuthMode = s.auth;
  rec.FPrivMode = s.priv;
  rec.FUserName = "operator";
  rec.FPassword = "auth-secret";
  rec.FPrivPassword = "priv-secret";
  rec.FAuthEngineID = kEngine;
  rec.FAuthEngineBoots = 5;
  rec.FAuthEngineTime = 1000;
  // The stamp is in milliseconds. The encoder adds the 300 seconds elapsed since then to the
  // stored 1000, so the message carries about 1300.
  rec.FAuthEngineTimeStamp = platform::TickCount32() - 300000;
  // A tick count of exactly 300000 would give a stamp of 0; moving it by one millisecond keeps the
  // field non-zero without a visible effect on the time sent.
  if (rec.FAuthEngineTimeStamp == 0) rec.FAuthEngineTimeStamp = 1;
  rec.MIBAdd(kOid, "2", ASN1_INT);
  // A run of 21 equal letters is easy to search for in the encoded octets.
  rec.MIBAdd("1.3.6.1.2.1.1.1.0", std::string(21, 'd'), ASN1_OCTSTR);
  return rec;
}

// A record ready to read answers to a query with these settings.
TSNMPRec Reader(const Security& s) {
  // Flags, user name and engine fields stay unset here, so the checks on them after decoding
  // cannot pass on values the test itself supplied.
  TSNMPRec rec;
  rec.FAuthMode = s.auth;
  rec.FPrivMode = s.priv;
  rec.FPassword = "auth-secret";
  rec.FPrivPassword = "priv-secret";
  return rec;
}

class V3RoundTrip : public testing::TestWithParam<Security> {};

TEST_P(V3RoundTrip, DecodesWhatItEncoded) {
  const Security s = GetParam();
  TSNMPRec sent = Response(s);
  const std::string wire = sent.EncodeBuf();
  ASSERT_FALSE(wire.empty());
  // Plain text of the binding shows only when nothing encrypts it.
  EXPECT_EQ(wire.find(std::string(21, 'd')) == std::string::npos, s.flags == AuthPriv);

  TSNMPRec got = Reader(s);
  ASSERT_TRUE(got.DecodeBuf(wire));
  EXPECT_EQ(got.FFlags, s.flags);
  EXPECT_EQ(got.FUserName, "operator");
  EXPECT_EQ(got.FAuthEngineID, kEngine);
  EXPECT_EQ(got.FAuthEngineBoots, 5);
  EXPECT_GE(got.FAuthEngineTime, 1300);  // the AES vector is built from this time too
  // Two seconds are allowed for the time that passes while the test runs.
  EXPECT_LE(got.FAuthEngineTime, 1302);
  EXPECT_EQ(got.FContextEngineID, kEngine);
  EXPECT_EQ(got.FPDUType, PDUGetResponse);
  EXPECT_EQ(got.MIBGet(kOid), "2");
  EXPECT_EQ(got.MIBGet("1.3.6.1.2.1.1.1.0"), std::string(21, 'd'));
  if (s.flags != NoAuthNoPriv) {
    EXPECT_EQ(got.FAuthKey, sent.FAuthKey);
  }
  if (s.flags == AuthPriv) {
    EXPECT_EQ(got.FPrivSalt, sent.FPrivSalt);
    // The reader was given no key: it derives its own from the password and the engine ID in the
    // message, and both sides must arrive at the same octets.
    EXPECT_EQ(got.FPrivKey, sent.FPrivKey);
    // The comparison relies on enumerator order: MD5 and SHA1 come first among the digests, and
    // DES, triple-DES and AES come before the longer AES keys.
    if (s.auth <= AuthSHA1 && s.priv <= PrivAES) {
      // A key is as long as the digest, 16 octets for MD5 and 20 for SHA1; triple-DES needs more
      // and takes two digests, hence 32 and 40.
      EXPECT_EQ(sent.FPrivKey.size(), s.priv == Priv3DES ? (s.auth == AuthMD5 ? 32u : 40u)
                                                         : (s.auth == AuthMD5 ? 16u : 20u));
    }
  }
}

std::string NameOf(const Security& s) {
  static const char* flags[] = {"NoAuthNoPriv", "AuthNoPriv", "AuthPriv"};
  static const char* auth[] = {"MD5", "SHA", "SHA224", "SHA256", "SHA384", "SHA512"};
  static const char* priv[] = {"DES", "TripleDES", "AES", "AES192", "AES256"};
  // The enumerator values index these tables, so the names must stay in the order of the
  // enumerators.
  std::string name = flags[s.flags];
  // Parts the level does not use are left out of the name. Two cases that differ only in such a
  // part would get the same name, which GoogleTest does not accept.
  if (s.flags != NoAuthNoPriv) name += std::string("_") + auth[s.auth];
  if (s.flags == AuthPriv) name += std::string("_") + priv[s.priv];
  return name;
}

std::string SecurityName(const testing::TestParamInfo<Security>& info) {
  return NameOf(info.param);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Security; without it a failure prints raw bytes.
void PrintTo(const Security& s, std::ostream* os) { *os << NameOf(s); }

INSTANTIATE_TEST_SUITE_P(
    Levels, V3RoundTrip,
    testing::Values(Security{NoAuthNoPriv, AuthMD5, PrivDES},
                    Security{AuthNoPriv, AuthMD5, PrivDES}, Security{AuthNoPriv, AuthSHA1, PrivDES},
                    Security{AuthPriv, AuthMD5, PrivDES}, Security{AuthPriv, AuthSHA1, PrivDES},
                    Security{AuthPriv, AuthMD5, Priv3DES}, Security{AuthPriv, AuthSHA1, Priv3DES},
                    Security{AuthPriv, AuthMD5, PrivAES}, Security{AuthPriv, AuthSHA1, PrivAES},
                    // Longer codes move everything after msgAuthenticationParameters.
                    Security{AuthNoPriv, AuthSHA224, PrivDES},
                    Security{AuthNoPriv, AuthSHA512, PrivDES},
                    Security{AuthPriv, AuthSHA256, PrivAES192},
                    Security{AuthPriv, AuthSHA384, PrivAES256},
                    Security{AuthPriv, AuthMD5, PrivAES256}),
    SecurityName);

TEST(V3Message, RefusesWrongCodesAndLetsWrongPrivacyThrough) {
  const Security s{AuthPriv, AuthSHA1, PrivAES};
  TSNMPRec sent = Response(s);
  // One message serves all the receivers below, each of which departs from the right settings in
  // one respect.
  const std::string wire = sent.EncodeBuf();

  TSNMPRec wrong_auth = Reader(s);
  wrong_auth.FPassword = "auth-secreT";
  EXPECT_FALSE(wrong_auth.DecodeBuf(wire));

  TSNMPRec no_password = Reader(s);
  no_password.FPassword.clear();
  EXPECT_FALSE(no_password.DecodeBuf(wire));

  TSNMPRec other_digest = Reader(s);
  // MD5 and SHA1 codes are both cut to 12 octets in the message, so their length does not tell
  // them apart.
  other_digest.FAuthMode = AuthMD5;
  EXPECT_FALSE(other_digest.DecodeBuf(wire));

  // One bit is flipped near the start, in the middle and in the last octet, since the code covers
  // the whole message. Each attempt gets a new Reader, so no state carries over.
  for (size_t at : {size_t{20}, wire.size() / 2, wire.size() - 1}) {
    std::string altered = wire;
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    EXPECT_FALSE(Reader(s).DecodeBuf(altered)) << "octet " << at;
  }

  // Privacy carries no check of its own: a wrong password reads garbage.
  TSNMPRec wrong_priv = Reader(s);
  wrong_priv.FPrivPassword = "priv-secreT";
  // The result is left unchecked because garbage may or may not parse; what matters is that the
  // true value does not come out.
  wrong_priv.DecodeBuf(wire);
  EXPECT_NE(wrong_priv.MIBGet(kOid), "2");
}

// The code is computed over the message as sent, with zeros where the code goes.
TEST(V3Message, CodeCoversTheSentMessageWithZeroedParameters) {
  for (TV3Auth auth : {AuthMD5, AuthSHA1, AuthSHA224, AuthSHA256, AuthSHA384, AuthSHA512}) {
    TSNMPRec sent = Response({AuthNoPriv, auth, PrivDES});
    const std::string wire = sent.EncodeBuf();
    const size_t n = V3AuthCodeLength(auth);
    ASSERT_EQ(sent.FAuthKey.size(), n);
    const size_t at = wire.find(sent.FAuthKey);
    ASSERT_NE(at, std::string::npos);
    std::string zeroed = wire;
    // The zeros take up exactly the n octets of the code, so the lengths encoded earlier in the
    // message still hold.
    zeroed.replace(at, n, std::string(n, '\0'));
    EXPECT_EQ(V3AuthCode(auth, "auth-secret", kEngine, zeroed), sent.FAuthKey);
  }
}

TEST(V3Message, SaltCounterMovesPerEncryptionAndWraps) {
  TSNMPRec rec = Response({AuthPriv, AuthMD5, PrivDES});
  rec.FPrivSaltCounter = INT32_MAX;
  rec.EncodeBuf();
  // The DES salt is the engine boots, 5, followed by the counter as it stood before the
  // encryption, high octet first.
  EXPECT_EQ(rec.FPrivSalt, std::string("\x00\x00\x00\x05\x7f\xff\xff\xff", 8));
  EXPECT_EQ(rec.FPrivSaltCounter, INT32_MIN);
  rec.EncodeBuf();
  // The second message uses the wrapped counter: INT32_MIN has the bits 80 00 00 00.
  EXPECT_EQ(rec.FPrivSalt, std::string("\x00\x00\x00\x05\x80\x00\x00\x00", 8));

  TSNMPRec aes = Response({AuthPriv, AuthSHA1, PrivAES});
  aes.FPrivSaltCounter = 41;
  aes.EncodeBuf();
  // With AES the salt is the counter alone, widened to eight octets: 41 is hexadecimal 29, and the
  // boots do not appear.
  EXPECT_EQ(aes.FPrivSalt, std::string("\x00\x00\x00\x00\x00\x00\x00\x29", 8));

  TSNMPRec plain = Response({AuthNoPriv, AuthSHA1, PrivAES});
  plain.FPrivSaltCounter = 41;
  plain.EncodeBuf();
  EXPECT_EQ(plain.FPrivSaltCounter, 41) << "only an encryption moves the counter";
}

TEST(V3Message, EmptyPasswordRaisesBeforeAnythingIsBuilt) {
  TSNMPRec no_auth = Response({AuthNoPriv, AuthMD5, PrivDES});
  no_auth.FPassword.clear();
  EXPECT_THROW(no_auth.EncodeBuf(), V3KeyError);

  TSNMPRec no_priv = Response({AuthPriv, AuthSHA1, PrivAES});
  // The authentication password is still present, so the error can only come from the privacy key.
  no_priv.FPrivPassword.clear();
  EXPECT_THROW(no_priv.EncodeBuf(), V3KeyError);

  // This level derives no keys, so empty passwords must not stop the encoding.
  TSNMPRec unauthenticated = Response({NoAuthNoPriv, AuthMD5, PrivDES});
  unauthenticated.FPassword.clear();
  unauthenticated.FPrivPassword.clear();
  EXPECT_FALSE(unauthenticated.EncodeBuf().empty());
}

}  // namespace

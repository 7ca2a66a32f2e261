// Known answers and fault cases of the version 3 security layer: key
// localization, HMAC-96 codes, DES / triple-DES / AES privacy and the salt counter.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "snmp/crypto.h"
#include "snmp/usm.h"

namespace {

std::string Hex(const std::string& octets) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : octets) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Engine and message of the recorded privacy vectors below. The vectors were made
// outside this code: the keys with Python's hashlib, the ciphertexts with
//   openssl enc -provider legacy -provider default -des-cbc|-des-ede3-cbc|-aes-128-cfb
//               -K <cipher key> -iv <vector> -nopad
// over the 30 octets 30..4D (zero-padded to 32 for the DES family), boots 7,
// time 1234, salt counter 12345678 (hexadecimal).
const std::string kEngine = Unhex("80001f8880e9630000d61ff449");

TV3PrivInput VectorInput(TV3Auth auth, TV3Priv priv) {
  TV3PrivInput in;
  in.AuthMode = auth;
  in.PrivMode = priv;
  in.PrivPassword = "privpass1";
  in.EngineID = kEngine;
  in.EngineBoots = 7;
  in.EngineTime = 1234;
  return in;
}

std::string VectorPlain() {
  std::string plain;
  for (int i = 0; i < 30; ++i) plain += static_cast<char>(0x30 + i);
  return plain;
}

// Password to key, RFC 3414 appendix A.3.
TEST(Pass2Key, Rfc3414Vectors) {
  const std::string engine = Unhex("000000000000000000000002");
  EXPECT_EQ(Hex(Pass2Key(AuthMD5, engine, "maplesyrup")), "526f5eed9fcce26f8964c2930787d82b");
  EXPECT_EQ(Hex(Pass2Key(AuthSHA1, engine, "maplesyrup")),
            "6695febc9288e36282235fc7151f128497b38f3f");
}

// Passwords whose length does not divide the feed block, is longer than it, or
// is longer than the stretch itself: the repeated stream must stay in phase.
TEST(Pass2Key, RepeatsPasswordOverExactlyOneMebibyte) {
  for (size_t length : {size_t{1}, size_t{7}, size_t{65537}, size_t{1048576 + 3}}) {
    std::string password;
    for (size_t i = 0; i < length; ++i) password += static_cast<char>('a' + i % 23);
    std::string stretched;
    while (stretched.size() < 1048576) stretched += password;
    stretched.resize(1048576);
    for (TV3Auth mode : {AuthMD5, AuthSHA1}) {
      const auto algo = mode == AuthMD5 ? crypto::DigestAlgo::MD5 : crypto::DigestAlgo::SHA1;
      std::string ku, expected;
      ASSERT_TRUE(crypto::Digest(algo, stretched, ku));
      ASSERT_TRUE(crypto::Digest(algo, ku + kEngine + ku, expected));
      EXPECT_EQ(Hex(Pass2Key(mode, kEngine, password)), Hex(expected)) << "length " << length;
    }
  }
}

TEST(Pass2Key, EmptyPasswordThrowsAndUnknownModeGivesNothing) {
  EXPECT_THROW(Pass2Key(AuthMD5, kEngine, ""), EV3KeyError);
  EXPECT_THROW(V3AuthCode(AuthSHA1, "", kEngine, "message"), EV3KeyError);
  std::string key, salt, cipher;
  TV3PrivInput in = VectorInput(AuthMD5, PrivAES);
  in.PrivPassword.clear();
  EXPECT_THROW(V3Encrypt(in, 0, "x", key, salt, cipher), EV3KeyError);
  std::string plain;
  EXPECT_FALSE(V3Decrypt(in, "saltsalt", "12345678", key, plain))
      << "a reply refuses, never throws";

  EXPECT_EQ(Pass2Key(static_cast<TV3Auth>(9), kEngine, "maplesyrup"), "");
  in = VectorInput(static_cast<TV3Auth>(9), PrivDES);
  EXPECT_FALSE(V3Encrypt(in, 0, "x", key, salt, cipher));
}

// HMAC itself, RFC 2202 test cases 2.
TEST(Crypto, HmacRfc2202) {
  std::string mac;
  ASSERT_TRUE(crypto::Hmac(crypto::DigestAlgo::MD5, "Jefe", "what do ya want for nothing?", mac));
  EXPECT_EQ(Hex(mac), "750c783e6ab0b503eaa86e310a5db738");
  ASSERT_TRUE(crypto::Hmac(crypto::DigestAlgo::SHA1, "Jefe", "what do ya want for nothing?", mac));
  EXPECT_EQ(Hex(mac), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

// A key that DES calls weak still has to work: peers do not refuse it.
TEST(Crypto, WeakDesKeyIsUsed) {
  std::string out;
  ASSERT_TRUE(crypto::Encrypt(crypto::CipherAlgo::DES_CBC, Unhex("0101010101010101"),
                              std::string(8, '\0'), "0123456789abcdef", out));
  EXPECT_EQ(Hex(out), "a068dbeab73d140ba2c7f7979fcb17bb");
}

TEST(Crypto, RefusesWrongSizes) {
  std::string out;
  EXPECT_FALSE(
      crypto::Encrypt(crypto::CipherAlgo::DES_CBC, "1234567", "12345678", "12345678", out));
  EXPECT_FALSE(crypto::Encrypt(crypto::CipherAlgo::TDES_EDE_CBC, std::string(24, 'k'), "12345678",
                               "123", out));
  EXPECT_FALSE(
      crypto::Decrypt(crypto::CipherAlgo::AES128_CFB, std::string(16, 'k'), "short", "123", out));
}

TEST(AuthCode, MatchesRecordedHmac96AndChecksBack) {
  std::string message;
  for (int i = 0; i < 100; ++i) message += static_cast<char>(i);
  struct Case {
    TV3Auth mode;
    const char* code;
  };
  for (const Case& c :
       {Case{AuthMD5, "99806f97c7431bc2ebea388d"}, Case{AuthSHA1, "a6d0c9cbfe91feefe998fc84"}}) {
    const std::string code = V3AuthCode(c.mode, "authpass1", kEngine, message);
    EXPECT_EQ(Hex(code), c.code);

    // The same message as received: the 12 zero octets replaced by the code.
    const size_t at = 40;
    std::string zeroed = message.substr(0, at) + std::string(12, '\0') + message.substr(at + 12);
    std::string received = zeroed;
    const std::string sent_code = V3AuthCode(c.mode, "authpass1", kEngine, zeroed);
    received.replace(at, 12, sent_code);
    EXPECT_TRUE(V3CheckAuth(c.mode, "authpass1", kEngine, received, at, sent_code));

    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass2", kEngine, received, at, sent_code))
        << "wrong password";
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine + "x", received, at, sent_code))
        << "other engine";
    EXPECT_FALSE(V3CheckAuth(c.mode, "", kEngine, received, at, sent_code)) << "no password";
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, received, at + 1, sent_code))
        << "misplaced";
    EXPECT_FALSE(
        V3CheckAuth(c.mode, "authpass1", kEngine, received, received.size() - 11, sent_code));
    std::string tampered = received;
    tampered[90] ^= 1;
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, tampered, at, sent_code))
        << "altered body";
    std::string flipped = sent_code;
    flipped[11] ^= 0x80;
    received.replace(at, 12, flipped);
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, received, at, flipped))
        << "altered code";
    for (size_t length : {size_t{0}, size_t{11}, size_t{13}}) {
      std::string other = zeroed.substr(0, at) + std::string(length, 'c') + zeroed.substr(at + 12);
      EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, other, at, std::string(length, 'c')));
    }
  }
}

struct PrivVector {
  TV3Auth auth;
  TV3Priv priv;
  const char* salt;
  const char* cipher;
  size_t key_material;
};

std::string PrivVectorName(const testing::TestParamInfo<PrivVector>& info) {
  static const char* auth[] = {"MD5", "SHA"};
  static const char* priv[] = {"DES", "TripleDES", "AES"};
  return std::string(auth[info.param.auth]) + "_" + priv[info.param.priv];
}

void PrintTo(const PrivVector& v, std::ostream* os) { *os << PrivVectorName({v, 0}); }

class PrivacyVectors : public testing::TestWithParam<PrivVector> {};

TEST_P(PrivacyVectors, EncryptsAsRecordedAndDecryptsBack) {
  const PrivVector& v = GetParam();
  const TV3PrivInput in = VectorInput(v.auth, v.priv);
  std::string key, salt, cipher;
  ASSERT_TRUE(V3Encrypt(in, 0x12345678, VectorPlain(), key, salt, cipher));
  EXPECT_EQ(Hex(salt), v.salt);
  EXPECT_EQ(Hex(cipher), v.cipher);
  EXPECT_EQ(key.size(), v.key_material);

  std::string key2, plain;
  ASSERT_TRUE(V3Decrypt(in, salt, cipher, key2, plain));
  EXPECT_EQ(key2, key);
  std::string expected = VectorPlain();
  if (v.priv != PrivAES) expected += std::string(2, '\0');  // padded to whole blocks
  EXPECT_EQ(Hex(plain), Hex(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, PrivacyVectors,
    testing::Values(
        PrivVector{AuthMD5, PrivDES, "0000000712345678",
                   "429ed55d973797ecc39eeb8c9dccc5e638be6ca0a30bc46297004937aa957088", 16},
        PrivVector{AuthSHA1, PrivDES, "0000000712345678",
                   "99bb21b192f453694d4c0b5fe55b09a8b1bfadc9a9d942691166ec083909c11b", 20},
        PrivVector{AuthMD5, Priv3DES, "0000000712345678",
                   "c882c3ef1ddbfedf777d1a9139820c6dcfbd3ee9328ff3fedf493b496c42e62e", 32},
        PrivVector{AuthSHA1, Priv3DES, "0000000712345678",
                   "d40bfd36f2dff4b3f76462434c7fbc72e283021a8f6ddd9d1c4c2d9745e638ca", 40},
        PrivVector{AuthMD5, PrivAES, "0000000012345678",
                   "1ccd7c9f1b82759965c22f1cee8d5454d01dab1f3d412cfc849ddec9aaa1", 16},
        PrivVector{AuthSHA1, PrivAES, "0000000012345678",
                   "32f44b609b3779d0c1b7bb2d6b2fe2cc91de5def5b82cc934f957a2548fd", 20}),
    PrivVectorName);

// The triple-DES key extension has no peer here; its 40 octets were made by
// repeating the localization on the first key, outside this code.
TEST(Privacy, TripleDesExtendedKeyMaterial) {
  std::string key, salt, cipher;
  ASSERT_TRUE(V3Encrypt(VectorInput(AuthSHA1, Priv3DES), 1, "x", key, salt, cipher));
  EXPECT_EQ(Hex(key),
            "df7aec1705def061a8f649aeef2299f442420904a012edc9aa4fa326601f5991cde7d06303afd7cf");
}

TEST(Privacy, PaddingAndLengths) {
  struct Case {
    TV3Priv priv;
    size_t plain;
    size_t cipher;
  };
  for (const Case& c : {Case{PrivDES, 16, 16}, Case{PrivDES, 17, 24}, Case{Priv3DES, 8, 8},
                        Case{Priv3DES, 9, 16}, Case{PrivAES, 17, 17}, Case{PrivAES, 1, 1}}) {
    const TV3PrivInput in = VectorInput(AuthMD5, c.priv);
    const std::string plain(c.plain, '\x5a');
    std::string key, salt, cipher, back;
    ASSERT_TRUE(V3Encrypt(in, 3, plain, key, salt, cipher));
    EXPECT_EQ(cipher.size(), c.cipher) << c.priv << "/" << c.plain;
    ASSERT_TRUE(V3Decrypt(in, salt, cipher, key, back));
    EXPECT_EQ(back, plain + std::string(c.cipher - c.plain, '\0'));
  }
}

// What comes off the wire may be malformed: decryption stays inside it.
TEST(Privacy, MalformedCipherAndSalt) {
  const TV3PrivInput des = VectorInput(AuthMD5, PrivDES);
  std::string key, plain;
  ASSERT_TRUE(V3Decrypt(des, "salt", std::string(13, 'c'), key, plain));
  EXPECT_EQ(plain.size(), 8u);
  ASSERT_TRUE(V3Decrypt(des, std::string(30, 's'), std::string(5, 'c'), key, plain));
  EXPECT_EQ(plain.size(), 0u);
  const TV3PrivInput aes = VectorInput(AuthSHA1, PrivAES);
  ASSERT_TRUE(V3Decrypt(aes, "", std::string(3, 'c'), key, plain));
  EXPECT_EQ(plain.size(), 3u);
  ASSERT_TRUE(V3Decrypt(aes, std::string(40, 's'), "", key, plain));
  EXPECT_EQ(plain.size(), 0u);
}

// A wrong salt or the message's time, not the key, changes what AES decrypts to.
TEST(Privacy, AesVectorFollowsMessageBootsAndTime) {
  TV3PrivInput in = VectorInput(AuthMD5, PrivAES);
  std::string key, salt, cipher, plain;
  ASSERT_TRUE(V3Encrypt(in, 5, VectorPlain(), key, salt, cipher));
  in.EngineTime += 1;
  ASSERT_TRUE(V3Decrypt(in, salt, cipher, key, plain));
  EXPECT_NE(plain, VectorPlain());
}

TEST(SaltCounter, WrapsIntoTheSalt) {
  EXPECT_EQ(NextSaltCounter(0), 1);
  EXPECT_EQ(NextSaltCounter(INT32_MAX), INT32_MIN);
  EXPECT_EQ(NextSaltCounter(-1), 0);
  std::string key, salt, cipher;
  ASSERT_TRUE(
      V3Encrypt(VectorInput(AuthMD5, PrivDES), NextSaltCounter(INT32_MAX), "x", key, salt, cipher));
  EXPECT_EQ(Hex(salt), "0000000780000000");
  ASSERT_TRUE(V3Encrypt(VectorInput(AuthMD5, PrivAES), -1, "x", key, salt, cipher));
  EXPECT_EQ(Hex(salt), "00000000ffffffff");
}

}  // namespace

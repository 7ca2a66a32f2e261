// Known answers and fault cases of the version 3 security layer: key
// localization, truncated HMAC codes, DES / triple-DES / AES privacy and the salt counter.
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
//               -aes-192-cfb|-aes-256-cfb
// over the 30 octets 30..4D (zero-padded to 32 for the DES family), boots 7,
// time 1234, salt counter 12345678 (hexadecimal).
const std::string kEngine = Unhex("80001f8880e9630000d61ff449");

V3PrivInput VectorInput(TV3Auth auth, TV3Priv priv) {
  V3PrivInput in;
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
  // The SHA-2 keys follow the same rule at the digest's full length; the RFCs
  // give no vectors for them, these were made with Python's hashlib.
  EXPECT_EQ(Hex(Pass2Key(AuthSHA224, engine, "maplesyrup")),
            "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674");
  EXPECT_EQ(Hex(Pass2Key(AuthSHA256, engine, "maplesyrup")),
            "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b");
  EXPECT_EQ(Hex(Pass2Key(AuthSHA384, engine, "maplesyrup")),
            "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f045"
            "5a53689a3937eea07319a633d2ccba78");
  EXPECT_EQ(Hex(Pass2Key(AuthSHA512, engine, "maplesyrup")),
            "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099"
            "ad1ea87a8db096714d9788bd544047c9021e4229ce27e4c0a69250adfcffbb0b");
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
  EXPECT_THROW(Pass2Key(AuthMD5, kEngine, ""), V3KeyError);
  EXPECT_THROW(V3AuthCode(AuthSHA1, "", kEngine, "message"), V3KeyError);
  std::string key, salt, cipher;
  V3PrivInput in = VectorInput(AuthMD5, PrivAES);
  in.PrivPassword.clear();
  EXPECT_THROW(V3Encrypt(in, 0, "x", key, salt, cipher), V3KeyError);
  std::string plain;
  EXPECT_FALSE(V3Decrypt(in, "saltsalt", "12345678", key, plain))
      << "a reply refuses, never throws";

  EXPECT_EQ(Pass2Key(static_cast<TV3Auth>(9), kEngine, "maplesyrup"), "");
  in = VectorInput(static_cast<TV3Auth>(9), PrivDES);
  EXPECT_FALSE(V3Encrypt(in, 0, "x", key, salt, cipher));
}

// HMAC itself, test case 2 of RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-2).
TEST(Crypto, HmacRfc2202And4231) {
  struct Case {
    crypto::DigestAlgo algo;
    const char* mac;
  };
  for (const Case& c : {
           Case{crypto::DigestAlgo::MD5, "750c783e6ab0b503eaa86e310a5db738"},
           Case{crypto::DigestAlgo::SHA1, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
           Case{crypto::DigestAlgo::SHA224,
                "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
           Case{crypto::DigestAlgo::SHA256,
                "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
           Case{crypto::DigestAlgo::SHA384,
                "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
                "8e2240ca5e69e2c78b3239ecfab21649"},
           Case{crypto::DigestAlgo::SHA512,
                "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
       }) {
    std::string mac;
    ASSERT_TRUE(crypto::Hmac(c.algo, "Jefe", "what do ya want for nothing?", mac));
    EXPECT_EQ(Hex(mac), c.mac);
    EXPECT_EQ(mac.size(), crypto::DigestLength(c.algo));
  }
}

// AES-192 and AES-256 in CFB-128, first block of NIST SP 800-38A F.3.15 and F.3.17.
TEST(Crypto, AesCfbNistVectors) {
  const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = Unhex("6bc1bee22e409f96e93d7e117393172a");
  std::string out;
  ASSERT_TRUE(crypto::Encrypt(crypto::CipherAlgo::AES192_CFB,
                              Unhex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"), iv, plain,
                              out));
  EXPECT_EQ(Hex(out), "cdc80d6fddf18cab34c25909c99a4174");
  ASSERT_TRUE(crypto::Encrypt(
      crypto::CipherAlgo::AES256_CFB,
      Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"), iv, plain, out));
  EXPECT_EQ(Hex(out), "dc7e84bfda79164b7ecd8486985d3860");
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
  EXPECT_FALSE(crypto::Encrypt(crypto::CipherAlgo::AES256_CFB, std::string(24, 'k'),
                               std::string(16, 'i'), "123", out));
}

// Codes made outside this code with Python's hmac over the recorded keys; SHA-2
// codes are cut to 16, 24, 32 and 48 octets.
TEST(AuthCode, MatchesRecordedHmacAndChecksBack) {
  std::string message;
  for (int i = 0; i < 100; ++i) message += static_cast<char>(i);
  struct Case {
    TV3Auth mode;
    const char* code;
  };
  for (const Case& c : {
           Case{AuthMD5, "99806f97c7431bc2ebea388d"},
           Case{AuthSHA1, "a6d0c9cbfe91feefe998fc84"},
           Case{AuthSHA224, "2edbcbd02b62a987d62f6c615ceb8d3f"},
           Case{AuthSHA256, "a7ae377914c1fb172720413a553a0a0ae547505072b224f0"},
           Case{AuthSHA384, "58442fe9cc2bdc8456376b8192f4fbf7c5db9de237fb152a36d96788f11b4a37"},
           Case{AuthSHA512,
                "5fa6491623bb49635f157a1c858968f7f4625197654e3ea211b96e6f15557f08"
                "db7feded8ec3388828fcb8e7e374207d"},
       }) {
    const std::string code = V3AuthCode(c.mode, "authpass1", kEngine, message);
    EXPECT_EQ(Hex(code), c.code);
    const size_t n = V3AuthCodeLength(c.mode);
    ASSERT_EQ(code.size(), n);

    // The same message as received: the zero octets replaced by the code.
    const size_t at = 40;
    std::string zeroed = message.substr(0, at) + std::string(n, '\0') + message.substr(at + n);
    std::string received = zeroed;
    const std::string sent_code = V3AuthCode(c.mode, "authpass1", kEngine, zeroed);
    received.replace(at, n, sent_code);
    EXPECT_TRUE(V3CheckAuth(c.mode, "authpass1", kEngine, received, at, sent_code));

    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass2", kEngine, received, at, sent_code))
        << "wrong password";
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine + "x", received, at, sent_code))
        << "other engine";
    EXPECT_FALSE(V3CheckAuth(c.mode, "", kEngine, received, at, sent_code)) << "no password";
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, received, at + 1, sent_code))
        << "misplaced";
    EXPECT_FALSE(
        V3CheckAuth(c.mode, "authpass1", kEngine, received, received.size() - n + 1, sent_code));
    std::string tampered = received;
    tampered[95] ^= 1;
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, tampered, at, sent_code))
        << "altered body";
    std::string flipped = sent_code;
    flipped[n - 1] ^= 0x80;
    received.replace(at, n, flipped);
    EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, received, at, flipped))
        << "altered code";
    // A code of another protocol's length (MD5's 12 in a SHA-2 message) is refused.
    for (size_t length : {size_t{0}, n - 1, n + 1, size_t{12}}) {
      if (length == n) continue;
      std::string other = zeroed.substr(0, at) + std::string(length, 'c') + zeroed.substr(at + n);
      EXPECT_FALSE(V3CheckAuth(c.mode, "authpass1", kEngine, other, at, std::string(length, 'c')));
    }
  }
  EXPECT_EQ(V3AuthCodeLength(static_cast<TV3Auth>(9)), 0u);
}

struct PrivVector {
  TV3Auth auth;
  TV3Priv priv;
  const char* salt;
  const char* cipher;
  size_t key_material;
};

std::string PrivVectorName(const testing::TestParamInfo<PrivVector>& info) {
  static const char* auth[] = {"MD5", "SHA", "SHA224", "SHA256", "SHA384", "SHA512"};
  static const char* priv[] = {"DES", "TripleDES", "AES", "AES192", "AES256"};
  return std::string(auth[info.param.auth]) + "_" + priv[info.param.priv];
}

void PrintTo(const PrivVector& v, std::ostream* os) { *os << PrivVectorName({v, 0}); }

class PrivacyVectors : public testing::TestWithParam<PrivVector> {};

TEST_P(PrivacyVectors, EncryptsAsRecordedAndDecryptsBack) {
  const PrivVector& v = GetParam();
  const V3PrivInput in = VectorInput(v.auth, v.priv);
  std::string key, salt, cipher;
  ASSERT_TRUE(V3Encrypt(in, 0x12345678, VectorPlain(), key, salt, cipher));
  EXPECT_EQ(Hex(salt), v.salt);
  EXPECT_EQ(Hex(cipher), v.cipher);
  EXPECT_EQ(key.size(), v.key_material);

  std::string key2, plain;
  ASSERT_TRUE(V3Decrypt(in, salt, cipher, key2, plain));
  EXPECT_EQ(key2, key);
  std::string expected = VectorPlain();
  if (v.priv == PrivDES || v.priv == Priv3DES)
    expected += std::string(2, '\0');  // padded to whole blocks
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
                   "32f44b609b3779d0c1b7bb2d6b2fe2cc91de5def5b82cc934f957a2548fd", 20},
        // Keys shorter than the cipher's grow by their own digest (Kul || H(Kul)):
        // 16 + 16 with MD5, 20 + 20 with SHA-1; SHA-512's 64 octets need nothing.
        PrivVector{AuthMD5, PrivAES192, "0000000012345678",
                   "514f357b60db4b14323f618a8d011af4d893d5f1cd3737329484085b5ec3", 32},
        PrivVector{AuthMD5, PrivAES256, "0000000012345678",
                   "4d801a0d2cd872d6a0aac908006e68c04741ac7f77e32ea47a5718e5407b", 32},
        PrivVector{AuthSHA1, PrivAES192, "0000000012345678",
                   "203cce94b6ca0a76c62811b96c1d331b64a7dc67de9133c084c341de3af3", 40},
        PrivVector{AuthSHA1, PrivAES256, "0000000012345678",
                   "367ebe58819f950fc853ad566e94503833a2926f1b3dc4897edb343c62db", 40},
        PrivVector{AuthSHA256, PrivAES192, "0000000012345678",
                   "ddba1aef9e2ea6c92db84640aecc9886ae59b73fa88acc2550113a846962", 32},
        PrivVector{AuthSHA256, PrivAES256, "0000000012345678",
                   "41424cbc46098428b948a516f866540da6ddaa40502a8cc065ed1ffad0c6", 32},
        PrivVector{AuthSHA512, PrivAES256, "0000000012345678",
                   "f8e848730f83454689709985d81850f7b507de17f303aa10a53c04a1e4d0", 64}),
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
  for (const Case& c :
       {Case{PrivDES, 16, 16}, Case{PrivDES, 17, 24}, Case{Priv3DES, 8, 8}, Case{Priv3DES, 9, 16},
        Case{PrivAES, 17, 17}, Case{PrivAES, 1, 1}, Case{PrivAES256, 17, 17}}) {
    const V3PrivInput in = VectorInput(AuthMD5, c.priv);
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
  const V3PrivInput des = VectorInput(AuthMD5, PrivDES);
  std::string key, plain;
  ASSERT_TRUE(V3Decrypt(des, "salt", std::string(13, 'c'), key, plain));
  EXPECT_EQ(plain.size(), 8u);
  ASSERT_TRUE(V3Decrypt(des, std::string(30, 's'), std::string(5, 'c'), key, plain));
  EXPECT_EQ(plain.size(), 0u);
  const V3PrivInput aes = VectorInput(AuthSHA1, PrivAES);
  ASSERT_TRUE(V3Decrypt(aes, "", std::string(3, 'c'), key, plain));
  EXPECT_EQ(plain.size(), 3u);
  ASSERT_TRUE(V3Decrypt(aes, std::string(40, 's'), "", key, plain));
  EXPECT_EQ(plain.size(), 0u);
}

// A wrong salt or the message's time, not the key, changes what AES decrypts to.
TEST(Privacy, AesVectorFollowsMessageBootsAndTime) {
  V3PrivInput in = VectorInput(AuthMD5, PrivAES);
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

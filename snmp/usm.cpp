// User-based security of SNMP version 3: password-to-key localization,
// truncated HMAC codes, DES / triple-DES EDE CBC and AES CFB privacy of the scoped PDU.
#include "snmp/usm.h"

#include <algorithm>

#include "snmp/crypto.h"

namespace {

constexpr size_t kPasswordStretch = 1048576;
constexpr size_t kFeedBlock = 65536;
constexpr size_t kHmacKeyLength = 64;

bool DigestOf(TV3Auth mode, crypto::DigestAlgo& algo) {
  switch (mode) {
    case AuthMD5:
      algo = crypto::DigestAlgo::MD5;
      return true;
    case AuthSHA1:
      algo = crypto::DigestAlgo::SHA1;
      return true;
    case AuthSHA224:
      algo = crypto::DigestAlgo::SHA224;
      return true;
    case AuthSHA256:
      algo = crypto::DigestAlgo::SHA256;
      return true;
    case AuthSHA384:
      algo = crypto::DigestAlgo::SHA384;
      return true;
    case AuthSHA512:
      algo = crypto::DigestAlgo::SHA512;
      return true;
  }
  return false;
}

bool IsAes(crypto::CipherAlgo algo) {
  return algo == crypto::CipherAlgo::AES128_CFB || algo == crypto::CipherAlgo::AES192_CFB ||
         algo == crypto::CipherAlgo::AES256_CFB;
}

// A localized key shorter than the cipher needs grows by the digest of what it
// already is, as agents built with the common 192/256-bit AES extension do:
// Kul' = Kul || H(Kul), repeated until long enough.
bool ExtendKey(TV3Auth mode, std::string& key, size_t length) {
  crypto::DigestAlgo algo;
  if (!DigestOf(mode, algo) || key.empty()) return false;
  for (int round = 0; round < 8 && key.size() < length; ++round) {
    std::string more;
    if (!crypto::Digest(algo, key, more)) return false;
    key += more;
  }
  return key.size() >= length;
}

void PutBigEndian32(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

std::string FitTo(std::string value, size_t length) {
  value.resize(length, '\0');
  return value;
}

std::string Xor(const std::string& a, const std::string& b) {
  std::string out(a);
  for (size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] = static_cast<char>(out[i] ^ b[i]);
  return out;
}

// The key material of one encryption or decryption, with the cipher it feeds.
struct PrivKeys {
  crypto::CipherAlgo algo = crypto::CipherAlgo::DES_CBC;
  std::string material;  // what the record keeps in FPrivKey
  std::string cipher_key;
  std::string pre_iv;  // DES and triple-DES only
};

bool DerivePrivKeys(const V3PrivInput& in, PrivKeys& keys) {
  keys.material = Pass2Key(in.AuthMode, in.EngineID, in.PrivPassword);
  switch (in.PrivMode) {
    case Priv3DES: {
      if (keys.material.empty()) return false;
      const std::string second = Pass2Key(in.AuthMode, in.EngineID, keys.material);
      keys.material += second;
      if (keys.material.size() < 32) return false;
      keys.algo = crypto::CipherAlgo::TDES_EDE_CBC;
      keys.cipher_key = keys.material.substr(0, 24);
      keys.pre_iv = keys.material.substr(24, 8);
      return true;
    }
    case PrivAES:
      if (keys.material.size() < 16) return false;
      keys.algo = crypto::CipherAlgo::AES128_CFB;
      keys.cipher_key = keys.material.substr(0, 16);
      return true;
    case PrivAES192:
    case PrivAES256: {
      const bool longest = in.PrivMode == PrivAES256;
      const size_t length = longest ? 32 : 24;
      if (!ExtendKey(in.AuthMode, keys.material, length)) return false;
      keys.algo = longest ? crypto::CipherAlgo::AES256_CFB : crypto::CipherAlgo::AES192_CFB;
      keys.cipher_key = keys.material.substr(0, length);
      return true;
    }
    case PrivDES:
      break;
  }
  if (keys.material.size() < 16) return false;
  keys.algo = crypto::CipherAlgo::DES_CBC;
  keys.cipher_key = keys.material.substr(0, 8);
  keys.pre_iv = keys.material.substr(8, 8);
  return true;
}

// AES takes its vector from the message's own boots and time, so that the
// receiver rebuilds it from what it reads; the DES family mixes salt into the key.
std::string IvOf(const V3PrivInput& in, const PrivKeys& keys, const std::string& salt) {
  if (IsAes(keys.algo)) {
    std::string iv;
    PutBigEndian32(iv, static_cast<uint32_t>(in.EngineBoots));
    PutBigEndian32(iv, static_cast<uint32_t>(in.EngineTime));
    return FitTo(iv + salt, 16);
  }
  return Xor(keys.pre_iv, FitTo(salt, 8));
}

}  // namespace

std::string Pass2Key(TV3Auth AuthMode, const std::string& EngineID, const std::string& Value) {
  crypto::DigestAlgo algo;
  if (!DigestOf(AuthMode, algo)) return {};
  if (Value.empty()) throw V3KeyError();

  // The password repeated end to end, fed in blocks of whole repetitions so the
  // digest runs over large buffers and every block continues in phase.
  std::string block = Value;
  while (block.size() * 2 <= kFeedBlock) block += block;

  crypto::DigestStream stretch(algo);
  size_t left = kPasswordStretch;
  while (left > 0) {
    const size_t n = std::min(left, block.size());
    if (!stretch.Write(block.data(), n)) return {};
    left -= n;
  }
  std::string ku;
  if (!stretch.Final(ku)) return {};

  std::string key;
  if (!crypto::Digest(algo, ku + EngineID + ku, key)) return {};
  return key;
}

size_t V3AuthCodeLength(TV3Auth AuthMode) {
  switch (AuthMode) {
    case AuthMD5:
    case AuthSHA1:
      return kV3AuthCodeLength;
    case AuthSHA224:
      return 16;
    case AuthSHA256:
      return 24;
    case AuthSHA384:
      return 32;
    case AuthSHA512:
      return 48;
  }
  return 0;
}

std::string V3AuthCode(TV3Auth AuthMode, const std::string& Password, const std::string& EngineID,
                       const std::string& Message) {
  crypto::DigestAlgo algo;
  if (!DigestOf(AuthMode, algo)) return {};
  std::string key = Pass2Key(AuthMode, EngineID, Password);
  if (key.empty()) return {};
  // HMAC pads a short key with zeros itself; the pad is written out for the
  // 64-octet block of MD5 and SHA-1, longer keys go as they are.
  if (key.size() < kHmacKeyLength) key.resize(kHmacKeyLength, '\0');
  const size_t length = V3AuthCodeLength(AuthMode);
  std::string mac;
  if (!crypto::Hmac(algo, key, Message, mac) || mac.size() < length) return {};
  return mac.substr(0, length);
}

bool V3CheckAuth(TV3Auth AuthMode, const std::string& Password, const std::string& EngineID,
                 const std::string& Message, size_t AuthOffset, const std::string& Received) {
  const size_t length = V3AuthCodeLength(AuthMode);
  if (length == 0 || Received.size() != length || Password.empty()) return false;
  if (AuthOffset > Message.size() || Message.size() - AuthOffset < length) return false;
  if (Message.compare(AuthOffset, length, Received) != 0) return false;
  std::string zeroed(Message);
  std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(AuthOffset), length, '\0');
  const std::string code = V3AuthCode(AuthMode, Password, EngineID, zeroed);
  if (code.size() != length) return false;
  // Compare every octet, so the time taken does not tell how much matched.
  unsigned char diff = 0;
  for (size_t i = 0; i < length; ++i) diff |= static_cast<unsigned char>(code[i] ^ Received[i]);
  return diff == 0;
}

bool V3Encrypt(const V3PrivInput& In, int32_t SaltCounter, const std::string& Plain,
               std::string& PrivKey, std::string& Salt, std::string& Cipher) {
  PrivKey.clear();
  Salt.clear();
  Cipher.clear();
  PrivKeys keys;
  const bool derived = DerivePrivKeys(In, keys);
  PrivKey = keys.material;
  if (!derived) return false;

  PutBigEndian32(Salt, IsAes(keys.algo) ? 0u : static_cast<uint32_t>(In.EngineBoots));
  PutBigEndian32(Salt, static_cast<uint32_t>(SaltCounter));

  std::string plain = Plain;
  if (!IsAes(keys.algo) && plain.size() % 8 != 0) {
    plain.resize(plain.size() + 8 - plain.size() % 8, '\0');
  }
  return crypto::Encrypt(keys.algo, keys.cipher_key, IvOf(In, keys, Salt), plain, Cipher);
}

bool V3Decrypt(const V3PrivInput& In, const std::string& Salt, const std::string& Cipher,
               std::string& PrivKey, std::string& Plain) {
  PrivKey.clear();
  Plain.clear();
  // A received message must not raise: an agent may flag privacy on a reply to
  // a query that had no privacy password, and such a message is simply refused.
  if (In.PrivPassword.empty()) return false;
  PrivKeys keys;
  const bool derived = DerivePrivKeys(In, keys);
  PrivKey = keys.material;
  if (!derived) return false;

  std::string_view cipher(Cipher);
  if (!IsAes(keys.algo)) cipher = cipher.substr(0, cipher.size() / 8 * 8);
  return crypto::Decrypt(keys.algo, keys.cipher_key, IvOf(In, keys, Salt), cipher, Plain);
}

int32_t NextSaltCounter(int32_t Counter) {
  return static_cast<int32_t>(static_cast<uint32_t>(Counter) + 1u);
}

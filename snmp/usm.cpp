// User-based security of SNMP version 3: password-to-key localization,
// HMAC-96 codes, DES / triple-DES EDE CBC and AES-128 CFB privacy of the scoped PDU.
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
  }
  return false;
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

bool DerivePrivKeys(const TV3PrivInput& in, PrivKeys& keys) {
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
std::string IvOf(const TV3PrivInput& in, const PrivKeys& keys, const std::string& salt) {
  if (keys.algo == crypto::CipherAlgo::AES128_CFB) {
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
  if (Value.empty()) throw EV3KeyError();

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

std::string V3AuthCode(TV3Auth AuthMode, const std::string& Password, const std::string& EngineID,
                       const std::string& Message) {
  crypto::DigestAlgo algo;
  if (!DigestOf(AuthMode, algo)) return {};
  std::string key = Pass2Key(AuthMode, EngineID, Password);
  if (key.empty()) return {};
  key.resize(kHmacKeyLength, '\0');
  std::string mac;
  if (!crypto::Hmac(algo, key, Message, mac) || mac.size() < kV3AuthCodeLength) return {};
  return mac.substr(0, kV3AuthCodeLength);
}

bool V3CheckAuth(TV3Auth AuthMode, const std::string& Password, const std::string& EngineID,
                 const std::string& Message, size_t AuthOffset, const std::string& Received) {
  if (Received.size() != kV3AuthCodeLength || Password.empty()) return false;
  if (AuthOffset > Message.size() || Message.size() - AuthOffset < kV3AuthCodeLength) return false;
  if (Message.compare(AuthOffset, kV3AuthCodeLength, Received) != 0) return false;
  std::string zeroed(Message);
  std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(AuthOffset), kV3AuthCodeLength, '\0');
  const std::string code = V3AuthCode(AuthMode, Password, EngineID, zeroed);
  if (code.size() != kV3AuthCodeLength) return false;
  // Compare every octet, so the time taken does not tell how much matched.
  unsigned char diff = 0;
  for (size_t i = 0; i < kV3AuthCodeLength; ++i)
    diff |= static_cast<unsigned char>(code[i] ^ Received[i]);
  return diff == 0;
}

bool V3Encrypt(const TV3PrivInput& In, int32_t SaltCounter, const std::string& Plain,
               std::string& PrivKey, std::string& Salt, std::string& Cipher) {
  PrivKey.clear();
  Salt.clear();
  Cipher.clear();
  PrivKeys keys;
  const bool derived = DerivePrivKeys(In, keys);
  PrivKey = keys.material;
  if (!derived) return false;

  PutBigEndian32(Salt, keys.algo == crypto::CipherAlgo::AES128_CFB
                           ? 0u
                           : static_cast<uint32_t>(In.EngineBoots));
  PutBigEndian32(Salt, static_cast<uint32_t>(SaltCounter));

  std::string plain = Plain;
  if (keys.algo != crypto::CipherAlgo::AES128_CFB && plain.size() % 8 != 0) {
    plain.resize(plain.size() + 8 - plain.size() % 8, '\0');
  }
  return crypto::Encrypt(keys.algo, keys.cipher_key, IvOf(In, keys, Salt), plain, Cipher);
}

bool V3Decrypt(const TV3PrivInput& In, const std::string& Salt, const std::string& Cipher,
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
  if (keys.algo != crypto::CipherAlgo::AES128_CFB) cipher = cipher.substr(0, cipher.size() / 8 * 8);
  return crypto::Decrypt(keys.algo, keys.cipher_key, IvOf(In, keys, Salt), cipher, Plain);
}

int32_t NextSaltCounter(int32_t Counter) {
  return static_cast<int32_t>(static_cast<uint32_t>(Counter) + 1u);
}

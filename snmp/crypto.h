// Digests, keyed digests and block ciphers that SNMP version 3 security needs,
// as one small interface over libgcrypt. Failures are reported as false, never thrown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace crypto {

enum class DigestAlgo { MD5, SHA1, SHA224, SHA256, SHA384, SHA512 };
enum class CipherAlgo { DES_CBC, TDES_EDE_CBC, AES128_CFB, AES192_CFB, AES256_CFB };

// Octets of a digest: 16 for MD5, 20 for SHA-1, 28 to 64 for the SHA-2 family.
size_t DigestLength(DigestAlgo algo);

// A digest fed piece by piece, for inputs too large to hold in one string.
class DigestStream {
 public:
  explicit DigestStream(DigestAlgo algo);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  bool Write(const void* data, size_t length);
  // The digest of everything written; false when any step failed.
  bool Final(std::string& out);

 private:
  void* handle_ = nullptr;  // none when the library or the digest failed to open
};

bool Digest(DigestAlgo algo, std::string_view data, std::string& out);

// HMAC (RFC 2104) of data keyed with key; out receives the full digest length.
bool Hmac(DigestAlgo algo, std::string_view key, std::string_view data, std::string& out);

// Key: 8 octets for DES, 24 for triple-DES (three keys, encrypt-decrypt-encrypt),
// 16, 24 or 32 for AES-128/192/256. IV: 8 octets for the CBC modes, 16 for AES-CFB. CBC needs whole
// blocks of 8 octets; CFB takes any length and gives a ciphertext of the same length.
bool Encrypt(CipherAlgo algo, std::string_view key, std::string_view iv, std::string_view plain,
             std::string& out);
bool Decrypt(CipherAlgo algo, std::string_view key, std::string_view iv, std::string_view cipher,
             std::string& out);

}  // namespace crypto

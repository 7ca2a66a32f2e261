// User-based security of SNMP version 3 messages: localized keys, the truncated
// authentication code, privacy of the scoped PDU and the salt counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "snmp/snmp_v3_types.h"

// The one error the SNMP client lets out: a key asked for an empty password.
class V3KeyError : public std::runtime_error {
 public:
  V3KeyError() : std::runtime_error("SNMPv3 key derivation: empty password") {}
};

// Octets of msgAuthenticationParameters of MD5 and SHA-1: the HMAC cut to 96 bits.
constexpr size_t kV3AuthCodeLength = 12;

// Octets of msgAuthenticationParameters for AuthMode: 12 for MD5 and SHA-1, and
// 16, 24, 32 or 48 for SHA-224, SHA-256, SHA-384 and SHA-512; 0 for an unknown mode.
size_t V3AuthCodeLength(TV3Auth AuthMode);

// Localized key for the password Value: digest (by AuthMode, full length) of the first
// 1,048,576 octets of Value repeated, then digest(Ku + EngineID + Ku).
// Empty for an unknown AuthMode or when a primitive failed; throws V3KeyError
// when Value is empty.
std::string Pass2Key(TV3Auth AuthMode, const std::string& EngineID, const std::string& Value);

// Authentication code (HMAC of the mode's digest, cut to V3AuthCodeLength) of
// Message, which carries that many zero octets in place of its
// msgAuthenticationParameters. Empty when a primitive failed. Throws V3KeyError
// when Password is empty.
std::string V3AuthCode(TV3Auth AuthMode, const std::string& Password, const std::string& EngineID,
                       const std::string& Message);

// Check of a received message: Received (its msgAuthenticationParameters) must be
// V3AuthCodeLength octets found at AuthOffset (counted from 0) in Message, Password must not be
// empty, and the code of Message with those octets zeroed must equal Received.
bool V3CheckAuth(TV3Auth AuthMode, const std::string& Password, const std::string& EngineID,
                 const std::string& Message, size_t AuthOffset, const std::string& Received);

// What privacy needs to know of the message being built or read. EngineTime is
// the time the message itself carries in msgAuthoritativeEngineTime.
struct V3PrivInput {
  TV3Auth AuthMode = AuthMD5;
  TV3Priv PrivMode = PrivDES;
  std::string PrivPassword;
  std::string EngineID;
  int32_t EngineBoots = 0;
  int32_t EngineTime = 0;
};

// Encrypts an encoded scoped PDU. PrivKey receives the key material, Salt the 8
// octets of msgPrivacyParameters (made from SaltCounter), Cipher the ciphertext
// (the caller wraps it in an OCTET STRING). False when a primitive failed; throws
// V3KeyError when the privacy password is empty.
bool V3Encrypt(const V3PrivInput& In, int32_t SaltCounter, const std::string& Plain,
               std::string& PrivKey, std::string& Salt, std::string& Cipher);

// Decrypts the content of a received encrypted scoped PDU with the received Salt.
// Plain includes any padding. A DES ciphertext that is not whole blocks loses its
// last partial block. False when a primitive failed or the privacy password is
// empty (a received message never raises).
bool V3Decrypt(const V3PrivInput& In, const std::string& Salt, const std::string& Cipher,
               std::string& PrivKey, std::string& Plain);

// The salt counter after one encryption: plus one, 7FFFFFFF wrapping to 80000000.
int32_t NextSaltCounter(int32_t Counter);

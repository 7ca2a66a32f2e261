// Security level, authentication protocol and privacy protocol of SNMP
// version 3 messages; each is held in one octet, values as stored. The SHA-2
// codes and the longer AES keys came later and take the values after the first ones.
#pragma once

#include <cstdint>

enum TV3Flags : uint8_t { NoAuthNoPriv = 0, AuthNoPriv = 1, AuthPriv = 2 };
enum TV3Auth : uint8_t {
  AuthMD5 = 0,
  AuthSHA1 = 1,
  AuthSHA224 = 2,
  AuthSHA256 = 3,
  AuthSHA384 = 4,
  AuthSHA512 = 5
};
enum TV3Priv : uint8_t { PrivDES = 0, Priv3DES = 1, PrivAES = 2, PrivAES192 = 3, PrivAES256 = 4 };

// Command line of tresk-snmpget: the option conventions of the common SNMP
// command-line tools, with secrets also taken from the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "snmp/snmp_v3_types.h"

struct TGetOptions {
  int32_t Version = 0;  // wire value: 0 for 1, 1 for 2c, 3 for 3
  std::string Community = "public";
  int32_t TimeoutMs = 5000;
  std::string Port = "161";
  bool Dump = false;
  std::string User;
  TV3Flags Level = NoAuthNoPriv;
  TV3Auth AuthMode = AuthMD5;
  std::string AuthPass;
  TV3Priv PrivMode = PrivDES;
  std::string PrivPass;
  std::string Host;
  std::vector<std::string> OIDs;
  bool Help = false;
};

// Environment variables read when the matching option is absent.
constexpr const char* CommunityVariable = "TRESK_SNMP_COMMUNITY";
constexpr const char* AuthPassVariable = "TRESK_SNMP_AUTHPASS";
constexpr const char* PrivPassVariable = "TRESK_SNMP_PRIVPASS";

// False with a one-line reason in Error on a usage error. GetEnv returns
// the variable's value or empty.
bool ParseOptions(const std::vector<std::string>& Args,
                  const std::function<std::string(const char*)>& GetEnv, TGetOptions& Out,
                  std::string& Error);

std::string UsageText();

// Command line of tresk-snmpget and tresk-snmpwalk: the option conventions of
// the common SNMP command-line tools, with secrets also taken from the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "snmp/snmp_v3_types.h"
#include "tools/common/render.h"

enum class ToolKind { Get, Walk };

struct GetOptions {
  int32_t Version = 3;  // wire value: 0 for 1, 1 for 2c, 3 for 3
  std::string Community = "public";
  int32_t TimeoutMs = 1000;
  int32_t Retries = 5;
  bool Dump = false;
  std::string User;
  TV3Flags Level = NoAuthNoPriv;
  TV3Auth AuthMode = AuthMD5;
  std::string AuthPass;
  TV3Priv PrivMode = PrivDES;
  std::string PrivPass;
  std::string EngineID;  // octets of -e; empty when not given
  std::string Agent;     // as typed, for messages
  std::string Host;
  std::string Port = "161";
  std::vector<std::string> OIDs;  // dotted, without the leading dot
  RenderForm Form;
  bool FixErrors = true;        // get: ask again without the variable an error names
  int32_t Repetitions = 10;     // walk: max-repetitions of each GetBulk
  bool CheckIncreasing = true;  // walk: stop when an identifier does not increase
  bool Help = false;
};

// Environment variables read when the matching option is absent.
constexpr const char* CommunityVariable = "TRESK_SNMP_COMMUNITY";
constexpr const char* AuthPassVariable = "TRESK_SNMP_AUTHPASS";
constexpr const char* PrivPassVariable = "TRESK_SNMP_PRIVPASS";

// The agent as the common tools write it: HOST, HOST:PORT, udp:HOST:PORT,
// udp6:[ADDR]:PORT or [ADDR]:PORT; a bare IPv6 address has no port.
bool ParseAgent(const std::string& Text, std::string& Host, std::string& Port);

enum class ParseResult { Ok, Usage, BadOid };

// Usage: Error holds a one-line reason to show above the usage text. BadOid:
// Error holds the whole message line about the identifier. GetEnv returns the
// variable's value or empty.
ParseResult ParseOptions(ToolKind Kind, const std::vector<std::string>& Args,
                         const std::function<std::string(const char*)>& GetEnv, GetOptions& Out,
                         std::string& Error);

std::string UsageText(ToolKind Kind);

// Option parsing shared by the tools; "-c VALUE" and "-cVALUE" are both taken,
// and the texts of usage errors follow the common tools' wording.
#include "tools/common/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tools/common/oid_text.h"

namespace {

// Lists the option letters that need a value. Each one has a case in the switch of ParseOptions,
// which has no default: a letter added here alone would be accepted with its value and have no
// effect.
bool TakesValue(char Option) {
  return std::string("vctrulaAxXeOC").find(Option) != std::string::npos;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// octets above 127 have where char is signed.
std::string Upper(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// Compares the upper-cased name with the table, so "sha-256" and "SHA256" both match; table names
// must therefore be in capitals. An unknown name leaves Mode unchanged.
bool AuthByName(const std::string& Name, TV3Auth& Mode) {
  const std::string n = Upper(Name);
  struct Entry {
    const char* name;
    TV3Auth mode;
  };
  for (const Entry& e :
       {Entry{"MD5", AuthMD5}, Entry{"SHA", AuthSHA1}, Entry{"SHA1", AuthSHA1},
        Entry{"SHA-1", AuthSHA1}, Entry{"SHA-224", AuthSHA224}, Entry{"SHA224", AuthSHA224},
        Entry{"SHA-256", AuthSHA256}, Entry{"SHA256", AuthSHA256}, Entry{"SHA-384", AuthSHA384},
        Entry{"SHA384", AuthSHA384}, Entry{"SHA-512", AuthSHA512}, Entry{"SHA512", AuthSHA512}}) {
    if (n == e.name) {
      Mode = e.mode;
      return true;
    }
  }
  return false;
}

// Works like AuthByName; plain "AES" means the 128-bit form.
bool PrivByName(const std::string& Name, TV3Priv& Mode) {
  const std::string n = Upper(Name);
  struct Entry {
    const char* name;
    TV3Priv mode;
  };
  for (const Entry& e :
       {Entry{"DES", PrivDES}, Entry{"3DES", Priv3DES}, Entry{"AES", PrivAES},
        Entry{"AES128", PrivAES}, Entry{"AES-128", PrivAES}, Entry{"AES192", PrivAES192},
        Entry{"AES-192", PrivAES192}, Entry{"AES256", PrivAES256}, Entry{"AES-256", PrivAES256}}) {
    if (n == e.name) {
      Mode = e.mode;
      return true;
    }
  }
  return false;
}

// Turns pairs of hex digits into octets: "0x80001F" becomes the three octets 80 00 1F. A refusal
// at a bad digit leaves the octets read so far in Octets, so the result counts only when true
// comes back.
bool HexOctets(std::string Text, std::string& Octets) {
  if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) Text.erase(0, 2);
  // Comes after the prefix is removed, so "0x" alone is refused as well as an odd number of
  // digits.
  if (Text.empty() || Text.size() % 2 != 0) return false;
  Octets.clear();
  for (size_t i = 0; i < Text.size(); i += 2) {
    // Both characters are tested first because stoi would accept a sign or a blank in front, and
    // would throw on text without a digit.
    if (!std::isxdigit(static_cast<unsigned char>(Text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(Text[i + 1])))
      return false;
    Octets.push_back(static_cast<char>(std::stoi(Text.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// Takes unsigned decimal digits only. Nine digits at most, up to 999999999, always fit int32_t, so
// stoi cannot overflow. Value is unchanged on failure.
bool WholeNumber(const std::string& Text, int32_t& Value) {
  if (Text.empty() || Text.size() > 9) return false;
  for (char c : Text)
    if (c < '0' || c > '9') return false;
  Value = std::stoi(Text);
  return true;
}

// -O letters: n is what the tools always do; q and v change the lines.
bool OutputLetters(const std::string& Letters, RenderForm& Form, std::string& Error) {
  // Letters add up, within one value and over several -O options: "-Oqv" does the same as "-Oq
  // -Ov".
  for (char c : Letters) {
    if (c == 'q') {
      Form.Quick = true;
    } else if (c == 'v') {
      Form.ValueOnly = true;
    } else if (c != 'n') {
      Error = std::string("Unknown output option passed to -O: ") + c + ".";
      return false;
    }
  }
  return true;
}

}  // namespace

// Strips the transport prefix, then tells the forms apart by bracket and number of colons. Host
// and Port may already be written when it returns false.
bool ParseAgent(const std::string& Text, std::string& Host, std::string& Port) {
  std::string rest = Text;
  bool ipv6 = false;
  if (rest.rfind("udp:", 0) == 0) {
    rest.erase(0, 4);
  } else if (rest.rfind("udp6:", 0) == 0) {
    rest.erase(0, 5);
    ipv6 = true;
  }
  Port = "161";
  // For "[::1]:1161" the bracket closes at index 4, so the host is the three characters "::1" and
  // the rest, ":1161", gives the port. After the bracket nothing but a colon and a port is
  // accepted.
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    Host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':' || after.size() < 2) return false;
      Port = after.substr(1);
    }
  } else if (ipv6 || std::count(rest.begin(), rest.end(), ':') > 1) {
    Host = rest;  // an IPv6 address without brackets carries no port
  } else {
    const size_t colon = rest.find(':');
    // Without a colon, find returns npos and substr takes the whole text, while the port stays at
    // its default. A colon with nothing after it gives an empty port, which the last test refuses.
    Host = rest.substr(0, colon);
    if (colon != std::string::npos) Port = rest.substr(colon + 1);
  }
  int32_t port = 0;
  // The number is used for the range check alone, 1 to 65535; Port itself stays text.
  return !Host.empty() && WholeNumber(Port, port) && port > 0 && port < 65536;
}

// The defaults named in the text repeat the initial values in GetOptions, so both have to be
// changed together.
std::string UsageText(ToolKind Kind) {
  const bool walk = Kind == ToolKind::Walk;
  std::string text = walk ? "USAGE: tresk-snmpwalk [OPTIONS] AGENT [OID]\n"
                          : "USAGE: tresk-snmpget [OPTIONS] AGENT OID [OID]...\n";
  text +=
      "\n"
      "  AGENT: HOST, HOST:PORT, udp:HOST:PORT, udp6:[ADDRESS]:PORT (port 161 by default)\n"
      "  OID: numeric, with or without the leading dot\n"
      "\n"
      "OPTIONS:\n"
      "  -h, --help\t\tdisplay this help message\n"
      "  -v 1|2c|3\t\tSNMP version (default 3)\n"
      "  -c COMMUNITY\t\tcommunity of versions 1 and 2c (default \"public\")\n"
      "  -t SECONDS\t\ttimeout of one try, fractions allowed (default 1)\n"
      "  -r RETRIES\t\ttries after the first one (default 5)\n"
      "  -u USER-NAME\t\tversion 3 security name\n"
      "  -l LEVEL\t\tnoAuthNoPriv|authNoPriv|authPriv\n"
      "  -a PROTOCOL\t\tMD5|SHA|SHA-224|SHA-256|SHA-384|SHA-512\n"
      "  -A PASSPHRASE\t\tauthentication pass phrase\n"
      "  -x PROTOCOL\t\tDES|3DES|AES|AES-192|AES-256\n"
      "  -X PASSPHRASE\t\tprivacy pass phrase\n"
      "  -e ENGINE-ID\t\texpected security engine ID in hex (learned by discovery)\n"
      "  -O OUTOPTS\t\tn: numeric names (always), q: no type labels, v: values only\n"
      "  --service-text\tonly the value text that the service's poll stores, one a line\n"
      "  -d\t\t\tdump the datagrams in hex on stderr, the community shown as **\n";
  // The -C letters differ by tool and must match those that ParseOptions accepts for the same
  // ToolKind.
  text += walk ? "  -C APPOPTS\t\tc: do not check that identifiers increase;\n"
                 "\t\t\tr NUM: repetitions of each GetBulk (versions 2c and 3, default 10)\n"
               : "  -C APPOPTS\t\tf: do not fix errors and retry the request\n";
  text +=
      "\n"
      "Exit status: 0 answered, 1 failed (reason on stderr), 2 the agent answered\n"
      "with an error status.\n"
      "Secrets can stay out of the process listing: when -c, -A or -X is absent\n"
      "the value comes from TRESK_SNMP_COMMUNITY, TRESK_SNMP_AUTHPASS or\n"
      "TRESK_SNMP_PRIVPASS.\n";
  return text;
}

// Goes through the arguments once, collecting whatever is no option, so options may stand before,
// between or after the agent and identifiers. Agent and identifiers are checked afterwards, then
// the environment fills in missing secrets. Where an option is repeated with a plain value, the
// last one counts. Whether user name and pass phrases suit the level is left to PassphraseProblem.
ParseResult ParseOptions(ToolKind Kind, const std::vector<std::string>& Args,
                         const std::function<std::string(const char*)>& GetEnv, GetOptions& Out,
                         std::string& Error) {
  Out = GetOptions{};
  // These record that an option was given, which an empty value could not show: with -A "" the
  // environment is not consulted.
  bool haveCommunity = false, haveAuth = false, havePriv = false;
  std::vector<std::string> positional;
  const auto usage = [&Error](const std::string& Reason) {
    Error = Reason;
    return ParseResult::Usage;
  };
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // Help ends the parsing with Ok before an agent is required, so the caller has to test
    // Out.Help before it uses Host or OIDs.
    if (arg == "--help" || arg == "-h") {
      Out.Help = true;
      return ParseResult::Ok;
    }
    if (arg == "--service-text") {
      Out.Form.ServiceText = true;
      continue;
    }
    // An empty argument or a single "-" counts as positional, not as an option.
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    const char option = arg[1];
    // The length test keeps "-d" from carrying a value: "-dx" goes on to the next check and is
    // refused as an invalid option.
    if (option == 'd' && arg.size() == 2) {
      Out.Dump = true;
      continue;
    }
    if (!TakesValue(option)) return usage("Invalid option: " + arg.substr(0, 2));
    std::string value;
    if (arg.size() > 2) {
      value = arg.substr(2);
    } else if (i + 1 < Args.size()) {
      // The next argument is taken as the value even if it begins with "-", so a pass phrase may
      // start with one; the index moves on so that it isn't read again.
      value = Args[++i];
    } else {
      return usage(std::string("option -") + option + " needs a value");
    }
    switch (option) {
      case 'v':
        if (value == "1")
          Out.Version = 0;
        else if (value == "2c")
          Out.Version = 1;
        else if (value == "3")
          Out.Version = 3;
        else
          return usage("Invalid version specified after -v flag: " + value);
        break;
      case 'c':
        Out.Community = value;
        haveCommunity = true;
        break;
      case 't': {
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // Refuses empty text, trailing characters and negative numbers; writing the test as
        // !(seconds >= 0) also catches NaN. The upper limit gives 2000000000 milliseconds, which
        // still fits int32_t.
        if (end == value.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 2000000)
          return usage("Invalid timeout in seconds after -t flag.");
        // Rounds to the nearest millisecond, so 0.5 becomes 500 and 0.0004 becomes 0.
        Out.TimeoutMs = static_cast<int32_t>(std::lround(seconds * 1000));
        break;
      }
      case 'r':
        if (!WholeNumber(value, Out.Retries) || Out.Retries > 100)
          return usage("Invalid number of retries after -r flag.");
        break;
      case 'u':
        Out.User = value;
        break;
      case 'l':
        if (value == "noAuthNoPriv" || value == "noauth" || value == "nanp")
          Out.Level = NoAuthNoPriv;
        else if (value == "authNoPriv" || value == "auth" || value == "anp")
          Out.Level = AuthNoPriv;
        else if (value == "authPriv" || value == "priv" || value == "ap")
          Out.Level = AuthPriv;
        else
          return usage("Invalid security level specified after -l flag: " + value);
        break;
      case 'a':
        if (!AuthByName(value, Out.AuthMode))
          return usage("Invalid authentication protocol specified after -a flag: " + value);
        break;
      case 'A':
        Out.AuthPass = value;
        haveAuth = true;
        break;
      case 'x':
        if (!PrivByName(value, Out.PrivMode))
          return usage("Invalid privacy protocol specified after -x flag: " + value);
        break;
      case 'X':
        Out.PrivPass = value;
        havePriv = true;
        break;
      case 'e':
        if (!HexOctets(value, Out.EngineID)) return usage("Bad engine ID value after -e flag.");
        break;
      case 'O':
        // OutputLetters has already put its message in Error, so the result is returned without
        // the usage helper.
        if (!OutputLetters(value, Out.Form, Error)) return ParseResult::Usage;
        break;
      case 'C':
        // Flags may be joined: "-Ccr20" turns the order check off and then sets 20 repetitions. A
        // flag of the other tool is refused as unknown.
        for (size_t k = 0; k < value.size(); ++k) {
          const char flag = value[k];
          if (Kind == ToolKind::Get && flag == 'f') {
            Out.FixErrors = false;
          } else if (Kind == ToolKind::Walk && flag == 'c') {
            Out.CheckIncreasing = false;
          } else if (Kind == ToolKind::Walk && flag == 'r') {
            // "-Cr10" and "-Cr 10" alike.
            std::string count = value.substr(k + 1);
            // With nothing after the r, the count is the next argument, which is then used up here
            // rather than read as the agent.
            if (count.empty() && i + 1 < Args.size()) count = Args[++i];
            if (!WholeNumber(count, Out.Repetitions) || Out.Repetitions < 1)
              return usage("Invalid repetition count after -Cr.");
            // The digits after r belong to the count; ending the loop keeps them from being read
            // as flags.
            k = value.size();
          } else {
            return usage(std::string("Unknown flag passed to -C: ") + flag);
          }
        }
        break;
    }
  }
  if (positional.empty()) return usage("No hostname specified.");
  Out.Agent = positional[0];
  if (!ParseAgent(Out.Agent, Out.Host, Out.Port)) return usage("Bad agent address: " + Out.Agent);
  // The get needs the agent and at least one identifier; the walk takes one at most and has a
  // default.
  if (Kind == ToolKind::Get && positional.size() < 2) return usage("Missing object name");
  if (Kind == ToolKind::Walk && positional.size() > 2) return usage("Too many object names");
  for (size_t i = 1; i < positional.size(); ++i) {
    std::string dotted, reason;
    // Stops at the first bad identifier, with the text as typed in the message; BadOid tells the
    // caller that Error is already the whole line.
    if (!ParseOidText(positional[i], dotted, reason)) {
      Error = positional[i] + ": Unknown Object Identifier (" + reason + ")";
      return ParseResult::BadOid;
    }
    Out.OIDs.push_back(dotted);
  }
  // The walk's default subtree: the standard management objects.
  if (Kind == ToolKind::Walk && Out.OIDs.empty()) Out.OIDs.push_back("1.3.6.1.2.1");
  // Read after the loop, since -c may be the last argument. An empty variable keeps the default
  // "public".
  if (!haveCommunity) {
    const std::string fromEnv = GetEnv(CommunityVariable);
    if (!fromEnv.empty()) Out.Community = fromEnv;
  }
  // Unlike the community, a pass phrase has no default: without option and variable it stays
  // empty, which PassphraseProblem reports if the level needs it.
  if (!haveAuth) Out.AuthPass = GetEnv(AuthPassVariable);
  if (!havePriv) Out.PrivPass = GetEnv(PrivPassVariable);
  return ParseResult::Ok;
}

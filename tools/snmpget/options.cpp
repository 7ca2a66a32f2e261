// Option parsing of tresk-snmpget; "-c VALUE" and "-cVALUE" are both taken,
// as the common SNMP tools take them.
#include "tools/snmpget/options.h"

#include "snmp/asn1util.h"

namespace {

// A letter listed here makes ParseOptions consume a value for it, so each one needs its own case
// in the switch there; without one the value would be swallowed silently, as the switch has no
// default.
bool TakesValue(char Option) { return std::string("vctpulaAxX").find(Option) != std::string::npos; }

}  // namespace

// The defaults named in this text are written by hand and repeat the initialisers of TGetOptions,
// so the two must change together.
std::string UsageText() {
  return "usage: tresk-snmpget [-v 1|2c|3] [-c COMMUNITY] [-t TIMEOUT_MS] [-p PORT] [-d]\n"
         "                     [-u USER -l noAuthNoPriv|authNoPriv|authPriv -a MD5|SHA -A "
         "AUTHPASS\n"
         "                      -x DES|3DES|AES -X PRIVPASS] HOST OID [OID...]\n"
         "Sends one GetRequest and prints each OID's value on its own line.\n"
         "Defaults: version 1, community \"public\", timeout 5000 ms, port 161.\n"
         "Exit status: 0 answered, 1 failed (reason on stderr), 2 usage error.\n"
         "-d dumps the datagrams sent and received in hex on stderr, the\n"
         "   community octets shown as **.\n"
         "Secrets can stay out of the process listing: when -c, -A or -X is absent\n"
         "the value comes from TRESK_SNMP_COMMUNITY, TRESK_SNMP_AUTHPASS or\n"
         "TRESK_SNMP_PRIVPASS.\n";
}

// One pass over Args stores option values and collects the other words; host, OIDs and environment
// values are filled in afterwards, once it is known which options were given. A repeated option
// keeps its last value. On false, Out may be partly filled.
bool ParseOptions(const std::vector<std::string>& Args,
                  const std::function<std::string(const char*)>& GetEnv, TGetOptions& Out,
                  std::string& Error) {
  Out = TGetOptions{};
  // These record that an option was given, not that its value is non-empty: an explicit empty -c
  // stays empty and the environment is not asked.
  bool haveCommunity = false, haveAuth = false, havePriv = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // Returns before the check for host and OID, so --help works alone, though a bad option ahead
    // of it still fails first.
    if (arg == "--help" || arg == "-h") {
      Out.Help = true;
      return true;
    }
    // Words without a dash may stand before, between or after options; a lone "-" counts as one of
    // them.
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    const char option = arg[1];
    if (option == 'd' && arg.size() == 2) {
      Out.Dump = true;
      continue;
    }
    if (!TakesValue(option)) {
      Error = "unknown option " + arg.substr(0, 2);
      return false;
    }
    std::string value;
    if (arg.size() > 2) {
      value = arg.substr(2);
    } else if (i + 1 < Args.size()) {
      // Advancing i keeps the loop from reading the value again as an argument. The next word is
      // taken even if it starts with a dash: "-c -d" sets the community to "-d".
      value = Args[++i];
    } else {
      Error = std::string("option -") + option + " needs a value";
      return false;
    }
    switch (option) {
      case 'v':
        if (value == "1")
          Out.Version = 0;
        else if (value == "2c")
          Out.Version = 1;
        else if (value == "3")
          Out.Version = 3;
        else {
          Error = "version must be 1, 2c or 3";
          return false;
        }
        break;
      case 'c':
        Out.Community = value;
        haveCommunity = true;
        break;
      case 't': {
        // The fallback of -1 lets one test refuse both unreadable text and negative numbers; 0 is
        // accepted.
        const int32_t timeout = StrToIntDef(value, -1);
        if (timeout < 0) {
          Error = "timeout must be a number of milliseconds";
          return false;
        }
        Out.TimeoutMs = timeout;
        break;
      }
      case 'p':
        Out.Port = value;
        break;
      case 'u':
        Out.User = value;
        break;
      case 'l':
        if (value == "noAuthNoPriv")
          Out.Level = NoAuthNoPriv;
        else if (value == "authNoPriv")
          Out.Level = AuthNoPriv;
        else if (value == "authPriv")
          Out.Level = AuthPriv;
        else {
          Error = "level must be noAuthNoPriv, authNoPriv or authPriv";
          return false;
        }
        break;
      case 'a':
        if (value == "MD5")
          Out.AuthMode = AuthMD5;
        else if (value == "SHA")
          Out.AuthMode = AuthSHA1;
        else {
          Error = "authentication protocol must be MD5 or SHA";
          return false;
        }
        break;
      case 'A':
        Out.AuthPass = value;
        haveAuth = true;
        break;
      case 'x':
        if (value == "DES")
          Out.PrivMode = PrivDES;
        else if (value == "3DES")
          Out.PrivMode = Priv3DES;
        else if (value == "AES")
          Out.PrivMode = PrivAES;
        else {
          Error = "privacy protocol must be DES, 3DES or AES";
          return false;
        }
        break;
      case 'X':
        Out.PrivPass = value;
        havePriv = true;
        break;
    }
  }
  if (positional.size() < 2) {
    Error = "a host and at least one OID are needed";
    return false;
  }
  Out.Host = positional[0];
  for (size_t i = 1; i < positional.size(); ++i) {
    // Operators often write the leading dot; the record compares the dotted
    // text exactly and would read it as a first arc of 0.
    std::string oid = positional[i];
    // ".1.3.6" is stored as "1.3.6"; only one dot is removed.
    if (!oid.empty() && oid[0] == '.') oid.erase(0, 1);
    Out.OIDs.push_back(oid);
  }
  if (!haveCommunity) {
    const std::string fromEnv = GetEnv(CommunityVariable);
    // An unset or empty variable leaves the default "public" in place.
    if (!fromEnv.empty()) Out.Community = fromEnv;
  }
  if (!haveAuth) Out.AuthPass = GetEnv(AuthPassVariable);
  if (!havePriv) Out.PrivPass = GetEnv(PrivPassVariable);
  // Checked after the loop because -u may follow -v 3.
  if (Out.Version == 3 && Out.User.empty()) {
    Error = "version 3 needs a user name (-u)";
    return false;
  }
  return true;
}

// tresk-snmpget: sends one GetRequest through the service's own SNMP client
// and prints the value of each requested object, one per line.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "snmp/asn1util.h"
#include "snmp/snmp_send.h"
#include "snmp/usm.h"
#include "tools/snmpget/options.h"

namespace {

// Where the community's octets sit in a version 1 or 2c message (0-based
// offset and count); nothing for version 3, whose datagrams carry no secret.
std::pair<size_t, size_t> CommunitySpan(const std::string& Octets) {
  if (Octets.size() < 2 || static_cast<unsigned char>(Octets[0]) != ASN1_SEQ) return {0, 0};
  int32_t pos = 2;
  ASNDecLen(pos, Octets);
  int32_t type = 0;
  const std::string version = ASNItem(pos, Octets, type);
  if (type != ASN1_INT || version == "3") return {0, 0};
  const std::string community = ASNItem(pos, Octets, type);
  if (type != ASN1_OCTSTR) return {0, 0};
  return {static_cast<size_t>(pos - 1) - community.size(), community.size()};
}

// The community is a password of sorts: the dump shows "**" in its place.
void DumpOctets(const char* Direction, const std::string& Octets) {
  std::fprintf(stderr, "%s %zu octets:\n", Direction, Octets.size());
  const auto [hidden, count] = CommunitySpan(Octets);
  for (size_t i = 0; i < Octets.size(); ++i) {
    const bool secret = i >= hidden && i < hidden + count;
    if (secret)
      std::fprintf(stderr, "%s**", i % 16 == 0 ? "  " : " ");
    else
      std::fprintf(stderr, "%s%02X", i % 16 == 0 ? "  " : " ",
                   static_cast<unsigned char>(Octets[i]));
    if (i % 16 == 15 || i + 1 == Octets.size()) std::fputc('\n', stderr);
  }
}

const char* FailureText(TSNMPFailure Failure) {
  switch (Failure) {
    case TSNMPFailure::Timeout:
      return "timeout: no reply within the timeout";
    case TSNMPFailure::PortUnreachable:
      return "port unreachable: nothing listens on the element's port";
    case TSNMPFailure::OtherSender:
      return "timeout: no reply within the timeout; datagrams from another address or port "
             "were ignored";
    case TSNMPFailure::Undecodable:
      return "undecodable reply (or its authentication code did not match)";
    case TSNMPFailure::NotAuthenticated:
      return "reply not authenticated (unknown user or wrong security level?)";
    case TSNMPFailure::Resolve:
      return "host or port cannot be resolved";
    case TSNMPFailure::Socket:
      return "socket error";
    case TSNMPFailure::Send:
      return "the request could not be sent";
    default:
      return "request failed";
  }
}

}  // namespace

int main(int argc, char** argv) {
  TGetOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto getEnv = [](const char* Name) {
    const char* value = std::getenv(Name);
    return std::string(value ? value : "");
  };
  if (!ParseOptions(args, getEnv, options, error)) {
    std::cerr << "tresk-snmpget: " << error << "\n" << UsageText();
    return 2;
  }
  if (options.Help) {
    std::cout << UsageText();
    return 0;
  }
  TSNMPSend sender;
  TSNMPRec& query = sender.Query();
  query.Clear();
  query.FVersion = options.Version;
  query.FCommunity = options.Community;
  query.FPDUType = PDUGetRequest;
  if (options.Version == SNMP_V3) {
    query.FUserName = options.User;
    query.FFlags = options.Level;
    query.FFlagReportable = true;
    query.FAuthMode = options.AuthMode;
    query.FPassword = options.AuthPass;
    query.FPrivMode = options.PrivMode;
    query.FPrivPassword = options.PrivPass;
  }
  for (const auto& oid : options.OIDs) query.MIBAdd(oid, "", ASN1_NULL);
  sender.TargetHost = options.Host;
  sender.TargetPort = options.Port;
  sender.Timeout = options.TimeoutMs;
  if (options.Dump) sender.OnDatagram = DumpOctets;
  bool ok = false;
  try {
    ok = sender.SendRequest();
  } catch (const EV3KeyError&) {
    std::cerr << "tresk-snmpget: empty password for the chosen security level\n";
    return 1;
  }
  if (!ok) {
    std::cerr << "tresk-snmpget: " << FailureText(sender.LastFailure()) << "\n";
    return 1;
  }
  TSNMPRec& reply = sender.Reply();
  // A report instead of a response names the reason in its first binding
  // (for example an unknown user name).
  if (reply.FPDUType == PDUReport && reply.MIBCount() > 0)
    std::cerr << "tresk-snmpget: report " << reply.MIBByIndex(0)->FOID << " = "
              << reply.MIBByIndex(0)->FValue << "\n";
  if (reply.FErrorStatus != ENoError)
    std::cerr << "tresk-snmpget: error-status " << reply.FErrorStatus << " at index "
              << reply.FErrorIndex << "\n";
  for (const auto& oid : options.OIDs) std::cout << reply.MIBGet(oid) << "\n";
  return 0;
}

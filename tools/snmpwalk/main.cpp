// tresk-snmpwalk: walks a subtree through the service's own SNMP client with
// GetNext (version 1) or GetBulk (versions 2c and 3), printing as net-snmp's walk does.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "snmp/snmp_send.h"
#include "tools/common/exchange.h"
#include "tools/common/oid_text.h"
#include "tools/common/options.h"
#include "tools/common/render.h"
#include "tools/common/startup.h"

namespace {

const std::string kTool = "tresk-snmpwalk";
// A bound on the requests of one walk, far above any table an element holds.
constexpr int kMostRequests = 1000000;

bool IsException(int32_t Type) {
  return Type == ASN1_NOSUCHOBJECT || Type == ASN1_NOSUCHINSTANCE || Type == ASN1_ENDOFMIBVIEW;
}

// A walk that found nothing under the root shows the root itself, which tells
// an absent object from an empty table; an error status there shows nothing.
int ShowRoot(TSNMPSend& Sender, const GetOptions& Options) {
  FillQuery(Sender, Options, PDUGetRequest, Options.OIDs);
  std::string error;
  if (!Exchange(Sender, Options, kTool, error)) {
    std::cerr << error;
    return 1;
  }
  if (Sender.Reply().FErrorStatus != ENoError) return 0;
  for (const TSNMPMib& mib : Sender.Reply().FSNMPMibList)
    std::cout << RenderBinding(mib, Options.Form);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GetOptions options;
  if (const auto done = ReadCommandLine(ToolKind::Walk, kTool, argc, argv, options)) return *done;
  TSNMPSend sender;
  AimSender(sender, options);
  std::string error;
  const int32_t pdu = options.Version == SNMP_V1 ? PDUGetNextRequest : PDUGetBulkRequest;
  const std::vector<uint64_t> root = OidArcs(options.OIDs[0]);
  std::string next = options.OIDs[0];
  std::vector<uint64_t> previous = root;
  int shown = 0;
  for (int request = 0; request < kMostRequests; ++request) {
    FillQuery(sender, options, pdu, {next});
    if (!Exchange(sender, options, kTool, error)) {
      std::cerr << error;
      return 1;
    }
    const TSNMPRec& reply = sender.Reply();
    if (reply.FErrorStatus != ENoError) {
      // Version 1 ends a walk past the agent's last object with noSuchName.
      if (options.Version == SNMP_V1 && reply.FErrorStatus == ENoSuchName) {
        std::cout << "End of MIB\n";
        break;
      }
      std::cerr << PacketErrorText(reply, {next});
      return 2;
    }
    bool more = !reply.FSNMPMibList.empty();
    for (const TSNMPMib& mib : reply.FSNMPMibList) {
      const std::vector<uint64_t> arcs = OidArcs(mib.FOID);
      // Checked here, not in the codec: the service's GET never follows a
      // name an agent gives, so only a walk can be led on by one.
      if (arcs.size() > kMostOidArcs) {
        std::cout.flush();
        std::cerr << "Error: OID too long (more than " << kMostOidArcs
                  << " sub-identifiers) after ." << next << "\n";
        return 1;
      }
      if (!InSubtree(root, arcs)) {
        more = false;
        break;
      }
      std::cout << RenderBinding(mib, options.Form);
      ++shown;
      // endOfMibView comes back under the name asked for: shown, then the end.
      if (IsException(mib.FValueType)) {
        more = false;
        break;
      }
      if (options.CheckIncreasing && CompareOids(arcs, previous) <= 0) {
        std::cout.flush();
        std::cerr << "Error: OID not increasing: ." << next << "\n >= ." << mib.FOID << "\n\n";
        return 1;
      }
      previous = arcs;
      next = mib.FOID;
    }
    if (!more) break;
  }
  if (shown == 0) return ShowRoot(sender, options);
  return 0;
}

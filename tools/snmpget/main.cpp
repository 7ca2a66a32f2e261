// tresk-snmpget: a GetRequest through the service's own SNMP client, with the
// command line, output and exit status that operators know from net-snmp.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "snmp/snmp_send.h"
#include "tools/common/exchange.h"
#include "tools/common/options.h"
#include "tools/common/render.h"
#include "tools/common/startup.h"

namespace {

const std::string kTool = "tresk-snmpget";

}  // namespace

int main(int argc, char** argv) {
  GetOptions options;
  if (const auto done = ReadCommandLine(ToolKind::Get, kTool, argc, argv, options)) return *done;
  TSNMPSend sender;
  AimSender(sender, options);
  std::string error;
  std::vector<std::string> oids = options.OIDs;
  int status = 0;
  // An error status names one variable; without it the rest can still be
  // answered, so the request goes again as long as variables remain.
  for (size_t round = 0; round <= options.OIDs.size(); ++round) {
    FillQuery(sender, options, PDUGetRequest, oids);
    if (!Exchange(sender, options, kTool, error)) {
      std::cerr << error;
      return 1;
    }
    const TSNMPRec& reply = sender.Reply();
    if (reply.FErrorStatus == ENoError) {
      for (const TSNMPMib& mib : reply.FSNMPMibList) std::cout << RenderBinding(mib, options.Form);
      return status;
    }
    std::cerr << PacketErrorText(reply, oids);
    status = 2;
    const int32_t index = reply.FErrorIndex;
    if (!options.FixErrors || index < 1 || static_cast<size_t>(index) > oids.size() ||
        oids.size() == 1)
      break;
    oids.erase(oids.begin() + (index - 1));
  }
  return status;
}

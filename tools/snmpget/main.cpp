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

namespace {

const std::string kTool = "tresk-snmpget";

std::string GetEnv(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  GetOptions options;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (ParseOptions(ToolKind::Get, args, GetEnv, options, error)) {
    case ParseResult::Usage:
      std::cerr << error << "\n" << UsageText(ToolKind::Get);
      return 1;
    case ParseResult::BadOid:
      std::cerr << error << "\n";
      return 1;
    case ParseResult::Ok:
      break;
  }
  if (options.Help) {
    std::cout << UsageText(ToolKind::Get);
    return 0;
  }
  if (const std::string problem = PassphraseProblem(options, kTool); !problem.empty()) {
    std::cerr << problem;
    return 1;
  }
  TSNMPSend sender;
  AimSender(sender, options);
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

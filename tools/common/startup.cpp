// Command-line start of the operator tools, shared so that both answer bad
// options, --help and refused pass phrases with the same texts and statuses.
#include "tools/common/startup.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "tools/common/exchange.h"

namespace {

std::string GetEnv(const char* Name) {
  const char* value = std::getenv(Name);
  return value ? value : "";
}

}  // namespace

std::optional<int> ReadCommandLine(ToolKind Kind, const std::string& Tool, int argc, char** argv,
                                   GetOptions& Options) {
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (ParseOptions(Kind, args, GetEnv, Options, error)) {
    case ParseResult::Usage:
      std::cerr << error << "\n" << UsageText(Kind);
      return 1;
    case ParseResult::BadOid:
      std::cerr << error << "\n";
      return 1;
    case ParseResult::Ok:
      break;
  }
  if (Options.Help) {
    std::cout << UsageText(Kind);
    return 0;
  }
  if (const std::string problem = PassphraseProblem(Options, Tool); !problem.empty()) {
    std::cerr << problem;
    return 1;
  }
  return std::nullopt;
}

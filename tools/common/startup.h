// The first steps every operator tool takes: read the command line and the
// secrets from the environment, answer --help, refuse what cannot be sent.
#pragma once

#include <optional>
#include <string>

#include "tools/common/options.h"

// Fills Options from argv and the TRESK_SNMP_* variables. Returns the exit
// status when the tool is done already (usage error, --help, a pass phrase
// that version 3 refuses), having printed what the user must see.
std::optional<int> ReadCommandLine(ToolKind Kind, const std::string& Tool, int argc, char** argv,
                                   GetOptions& Options);

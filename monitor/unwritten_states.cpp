// Storage of the reported changes whose state row the table cannot hold.
// Written and read by the port bookkeeping, on the service thread.
#include "monitor/unwritten_states.h"

std::map<std::pair<std::string, std::string>, UnwrittenState> _UnwrittenStates;

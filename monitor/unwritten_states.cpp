// Storage of the changes whose state row is still to be written. Written and
// read by the port bookkeeping, on the service thread.
#include "monitor/unwritten_states.h"

std::map<std::pair<std::string, std::string>, UnwrittenState> _UnwrittenStates;

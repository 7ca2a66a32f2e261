// Changes whose event is stored but whose state row is not, per element and
// port: a failed state write is retried without reporting the change again.
#pragma once

#include <map>
#include <string>
#include <utility>

struct UnwrittenState {
  // The state row as it was read when the change was reported; while the
  // database still shows exactly this, the state write is what is missing.
  bool rowExisted = false;
  std::string stored;
  // The state that the operators were last told of.
  std::string reported;
};

// Key: element id and port entry. Kept in memory only, so a restart while a
// state write is missing reports that change once more. Service thread only.
extern std::map<std::pair<std::string, std::string>, UnwrittenState> _UnwrittenStates;

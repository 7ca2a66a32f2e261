// Changes whose state row can never be stored (a value does not fit its
// column) while their event was: such a change is reported once, not at
// every poll that finds the old row again.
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

// Key: element id and port entry. Kept in memory only: the database cannot
// hold it, so a restart reports such a change once more. Service thread only.
extern std::map<std::pair<std::string, std::string>, UnwrittenState> _UnwrittenStates;

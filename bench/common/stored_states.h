// Whether a poll benchmark's polls took the element host's answers: the
// stored port states of the listed elements, counted, and the verdict.
#pragma once

#include <string>

#include "tests/common/scratch_database.h"

// The state rows of the elements a poll lists (visible, with an SNMP row),
// by what they hold: the state the answering elements report, the no-answer
// state, anything else.
struct StoredStates {
  long reported = 0;
  long unanswered = 0;
  long other = 0;
};
StoredStates CountStoredStates(tresk_test::ScratchDatabase& db, const std::string& reported);

// Empty when the answers were taken; else why not. A poll whose figures stand
// on timeouts instead of answers measures nothing: no row holding the
// reported state, or a row holding a third value (an answer misread), means
// the host's answers are refused or misread. Silent elements' ports, and
// answers late under load, hold the no-answer state: more of them than
// silentPorts is noted on stderr (the figures include their waits), not
// failed, since it depends on the machine's load.
std::string AnswersNotTaken(const char* bench, const StoredStates& states, long silentPorts);

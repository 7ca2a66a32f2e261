// The poll benchmarks' check that their figures measure answered GETs.
#include "bench/common/stored_states.h"

#include <cstdio>

#include "monitor/get_engine.h"

namespace {

// Counts the stored port states of the listed elements and judges from the counts whether a poll
// took real answers. CountStoredStates runs this join three times, bare and with two state
// filters, and AnswersNotTaken turns the result into a reason or an empty string. The text ends in
// a space so that a WHERE clause can be appended.
constexpr char kListedRows[] =
    "SELECT COUNT(*) FROM TB_SNMP_PORT_INFO P "
    "JOIN TB_MGOBJ_INFO A ON A.ID_MGOBJ = P.ID_MGOBJ AND A.FG_VISIBLE = 'Y' "
    "JOIN TB_SNMPMACHINE_INFO C ON C.ID_MGOBJ = P.ID_MGOBJ ";

}  // namespace

StoredStates CountStoredStates(tresk_test::ScratchDatabase& db, const std::string& reported) {
  StoredStates states;
  const std::string all = db.Scalar(kListedRows);
  states.reported =
      std::stol(db.Scalar(std::string(kListedRows) + "WHERE P.NO_STATE = '" + reported + "'"));
  states.unanswered = std::stol(
      db.Scalar(std::string(kListedRows) + "WHERE P.NO_STATE = '" + kNoAnswerState + "'"));
  // The rest by subtraction: 100 rows with 90 reported and 8 unanswered leave 2. The reported
  // state must differ from kNoAnswerState, or the same rows are subtracted twice.
  states.other = std::stol(all) - states.reported - states.unanswered;
  return states;
}

std::string AnswersNotTaken(const char* bench, const StoredStates& states, long silentPorts) {
  // Checked first, so that rows holding only wrong states are called misread rather than missing.
  // With no rows at all the next test gives the reason.
  if (states.other > 0)
    return std::to_string(states.other) +
           " port(s) hold a state that no element reported: the answers are misread";
  if (states.reported == 0)
    return "no port holds the state its element reports: the element host's answers are "
           "refused or never came";
  if (states.unanswered > silentPorts)
    std::fprintf(stderr,
                 "%s: %ld answering port(s) got no answer in time; the figures include "
                 "their waits\n",
                 bench, states.unanswered - silentPorts);
  return {};
}

// Event grading and messages of a polled port state against the stored one.
#include <gtest/gtest.h>

#include "monitor/port_event.h"

namespace {

// The grade follows the new state: 2 is Major, Error is Warning, 1 is Info, and other values have
// none. A state equal to the stored one gives neither grade nor statement, and a first sighting of
// 1 is stored without an event.
TEST(DecidePortChange, FollowsTheDecisionTable) {
  using S = StateStatement;
  const struct {
    // Told apart from an empty stored state: a new 1 inserts silently without a row, but updates
    // with Info over an empty one.
    bool rowExists;
    const char* stored;
    const char* now;
    const char* grade;
    S statement;
  } cases[] = {
      {false, "", "2", "Major", S::Insert},
      {false, "", "Error", "Warning", S::Insert},
      {false, "", "1", "", S::Insert},
      {false, "", "7", "", S::Insert},
      {false, "", "", "", S::Insert},
      {true, "1", "1", "", S::None},
      {true, "2", "2", "", S::None},
      {true, "Error", "Error", "", S::None},
      {true, "2", "1", "Info", S::Update},
      {true, "Error", "1", "Info", S::Update},
      {true, "7", "1", "Info", S::Update},
      {true, "1", "2", "Major", S::Update},
      {true, "Error", "2", "Major", S::Update},
      {true, "1", "Error", "Warning", S::Update},
      {true, "1", "7", "", S::Update},
      {true, "7", "5", "", S::Update},
      {true, "error", "Error", "Warning", S::Update},  // case counts
      {true, "", "1", "Info", S::Update},              // a stored row with an empty state
  };
  for (const auto& c : cases) {
    PortDecision d = DecidePortChange(c.rowExists, c.stored, c.now);
    EXPECT_EQ(d.grade, c.grade) << c.rowExists << " '" << c.stored << "' -> '" << c.now << "'";
    EXPECT_EQ(d.statement, c.statement)
        << c.rowExists << " '" << c.stored << "' -> '" << c.now << "'";
  }
}

// The message knows just the port and the new state, so a change from Error to 2 also reads as
// normal to fault.
TEST(EventMessage, NamesThePortInTheOperatorsText) {
  EXPECT_EQ(EventMessage("3", "1"), "[장애 --> 정상] 3 포트가 복구되었습니다.");
  EXPECT_EQ(EventMessage("3", "2"), "[정상 --> 장애] 3 포트가 다운되었습니다.");
  EXPECT_EQ(EventMessage("3", "Error"), "[정상 --> 장애] 3포트 SNMP 조회 실패.");
}

}  // namespace

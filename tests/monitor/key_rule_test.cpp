// Matching the rows of an IN-list select back to their keys: only octets
// settle a match, and whatever a collation may fold stays undecided.
#include <gtest/gtest.h>

#include "monitor/stored_rows.h"

namespace {

using Match = std::optional<std::vector<size_t>>;

// Each entry of the result belongs to the key at the same position and lists row indexes from 0:
// keys 1, 2, 3 against rows 2, 1, 2 give {1}, {0, 2} and {}.
TEST(MatchRowsToKeys, OctetsSettleAndFoldableRowsLeaveTheKeyUndecided) {
  const struct {
    const char* name;
    std::vector<std::string> keys, rows;
    // An empty list is a settled answer, the key has no row; nullopt says that octets cannot
    // decide.
    std::vector<Match> matches;
  } cases[] = {
      {"each key its rows, in row order",
       {"1", "2", "3"},
       {"2", "1", "2"},
       {std::vector<size_t>{1}, std::vector<size_t>{0, 2}, std::vector<size_t>{}}},
      {"another letter case",
       {"ne1", "NE2"},
       {"NE1", "NE2"},
       {std::nullopt, std::vector<size_t>{1}}},
      {"a trailing blank", {"1", "2"}, {"1 ", "2"}, {std::nullopt, std::vector<size_t>{1}}},
      {"a key with a trailing blank", {"1 "}, {"1"}, {std::nullopt}},
      {"a row outside printable ASCII may be any key's",
       {"1", "2"},
       {"포트1"},
       {std::nullopt, std::nullopt}},
      {"a key outside printable ASCII",
       {"포트1", "2"},
       {"2"},
       {std::nullopt, std::vector<size_t>{0}}},
      {"a control character",
       {std::string("1\t"), "2"},
       {"2"},
       {std::nullopt, std::vector<size_t>{0}}},
      {"no rows", {"1"}, {}, {std::vector<size_t>{}}},
  };
  // Comparing the optionals whole keeps those two apart, so a change that turns an undecided key
  // into one without rows fails here.
  for (const auto& c : cases) EXPECT_EQ(MatchRowsToKeys(c.keys, c.rows), c.matches) << c.name;
}

}  // namespace

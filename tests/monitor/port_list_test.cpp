// Port list splitting: separators, quotes and the empty entries that later
// end a poll as a conversion error.
#include <gtest/gtest.h>

#include "monitor/port_list.h"

namespace {

using Entries = std::vector<std::string>;

TEST(SplitPortList, FollowsTheListRules) {
  const struct {
    std::string text;
    Entries entries;
  } cases[] = {
      {"1,2,3", {"1", "2", "3"}},
      {"1, 2", {"1", "2"}},
      {"1 2", {"1", "2"}},
      {" 1 , 2 ", {"1", "2"}},
      {"\t1,\r\n2", {"1", "2"}},
      {"1,,2", {"1", "", "2"}},
      {"1,", {"1", ""}},
      {"1,2,", {"1", "2", ""}},
      {"1, ", {"1"}},
      {",1", {"", "1"}},
      {"", {}},
      {"   ", {}},
      {"\"1 2\",3", {"1 2", "3"}},
      {"\"a\"\"b\",3", {"a\"b", "3"}},
      {"\"open,2", {"open,2"}},
      {"\"1\"2", {"1", "2"}},
      {"포트1,2", {"포트1", "2"}},
      {std::string("1\0,2", 4), {"1"}},
      {"'1',2", {"'1'", "2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitPortList(c.text), c.entries) << "text: " << c.text;
  }
}

}  // namespace

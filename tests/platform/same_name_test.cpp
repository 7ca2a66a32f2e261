// Case-blind names: only ASCII letters fold, whatever the process's locale,
// so UTF-8 names and look-alike punctuation stay distinct.
#include "platform/same_name.h"

#include <gtest/gtest.h>

namespace {

TEST(SameName, FoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"NO_STATE", "no_state", true},
      {"DbConf", "DBCONF", true},
      {"", "", true},
      {"NO_STATE", "NO_STATES", false},
      {"NO_STATE", "NO-STATE", false},
      {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é in UTF-8
      {"포트", "포트", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(platform::SameName(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace

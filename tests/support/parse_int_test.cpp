// The shared integer grammar: accepted forms, the 32-bit limits, and every
// kind of text it refuses.
#include <gtest/gtest.h>

#include "support/parse_int.h"

namespace {

// Runs ParseInt32 over two tables, one of texts with the value each must give and one of texts
// that must give nullopt; a failing case prints its text.
TEST(ParseInt32, AcceptsDecimalAndHexadecimalForms) {
  // Hexadecimal digits fill the 32-bit pattern, so $FFFFFFFF is -1, while decimal text must lie
  // within the signed range.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"  12", 12},
      {"+5", 5},
      {"-5", -5},
      {"007", 7},
      {"$1F", 31},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0XfF", 255},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"0x7FFFFFFF", INT32_MAX},
      {"00000000000000000000001", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt32(c.text), c.value) << c.text;
  }
}

TEST(ParseInt32, RefusesAnythingElse) {
  // Near misses of the accepted forms: a blank behind the number, a tab before it, a prefix
  // without digits, a sign after the prefix, a full-width digit and a ninth hexadecimal digit.
  const char* cases[] = {"",           " ",          "abc",         "1 ",
                         "1,2",        "12a",        "+",           "-",
                         "$",          "0x",         "1.5",         "\"1\"",
                         "１",         "2147483648", "-2147483649", "99999999999999999999",
                         "$100000000", "--1",        "0x-1",        "\t1"};
  for (const char* text : cases) {
    EXPECT_EQ(ParseInt32(text), std::nullopt) << "accepted '" << text << "'";
  }
}

}  // namespace

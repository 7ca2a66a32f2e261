// Integer text conversion of firmware years and port entries: accepted forms,
// the 32-bit limits and the refusal text.
#include <gtest/gtest.h>

#include "monitor/int_text.h"

namespace {

TEST(StrToInt, AcceptsDecimalAndHexadecimalForms) {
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
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  }
}

TEST(StrToInt, RefusesAnythingElseWithTheTextInTheMessage) {
  const char* cases[] = {"",           " ",          "abc",         "1 ",
                         "1,2",        "12a",        "+",           "-",
                         "$",          "0x",         "1.5",         "\"1\"",
                         "１",         "2147483648", "-2147483649", "99999999999999999999",
                         "$100000000", "--1",        "0x-1",        "\t1"};
  for (const char* text : cases) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

}  // namespace

// Integer text conversion of firmware years and port entries: the value of a
// text in the shared grammar, and the refusal text operators see.
#include <gtest/gtest.h>

#include "monitor/int_text.h"

namespace {

TEST(StrToInt, ReadsTheSharedGrammarAndRefusesWithTheTextInTheMessage) {
  EXPECT_EQ(StrToInt(" -$10"), -16);
  for (const char* text : {"", "12a", "2147483648"}) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

}  // namespace

// The service executable's message table: Event Viewer shows a report's own
// text for the id the service reports under, not "description not found".
#include "platform/win32/event_message.h"

#include <gtest/gtest.h>

namespace {

TEST(EventMessages, TheReportReadsAsItWasWritten) {
  const std::string reports[] = {
      "Service failed on execute: Table 'tresk.tb_alarm_configuration_info' doesn't exist",
      "TB_LOG 기록 실패: [정상 --> 장애] 2 포트가 다운되었습니다.",
      "100% of 3 ports; %1 and %%2 stay as written",  // inserts are not expanded again
  };
  for (const std::string& report : reports) {
    std::string text, error;
    ASSERT_TRUE(platform::FormatEventMessage(TRESK_SERVICE_EXE, 0, report, text, error)) << error;
    EXPECT_EQ(text, report);
  }
  std::string text, error;
  EXPECT_FALSE(platform::FormatEventMessage(TRESK_SERVICE_EXE, 1, "x", text, error))
      << "only id 0 is reported";
  EXPECT_NE(error.find("FormatMessageW: "), std::string::npos) << error;
}

}  // namespace

// Hourly log file: timestamp and file name texts, local time under TZ across
// an hour change, and what an append leaves on disk or reports.
#include "support/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/environment.h"
#include "platform/fs.h"
#include "tests/common/service_files.h"
#include "tests/common/temp_folder.h"

namespace {

using platform::LocalTime;

std::string Get(const std::string& file) {
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

TEST(LogTexts, TimestampAndFileNameOfOneReading) {
  struct Case {
    LocalTime time;
    const char* stamp;
    const char* file;
  } cases[] = {
      {{2020, 3, 19, 7, 5, 9, 5},
       "2020-03-19 07:05:09.005",
       "/srv/t/log/Tresk_SNMP_Log/2020/202003/20200319/20200319 07 Tresk_SNMP_Log.log"},
      {{2020, 3, 19, 0, 0, 0, 0},
       "2020-03-19 00:00:00.000",
       "/srv/t/log/Tresk_SNMP_Log/2020/202003/20200319/20200319 00 Tresk_SNMP_Log.log"},
      {{2021, 12, 31, 23, 59, 59, 999},
       "2021-12-31 23:59:59.999",
       "/srv/t/log/Tresk_SNMP_Log/2021/202112/20211231/20211231 23 Tresk_SNMP_Log.log"},
      {{999, 1, 2, 13, 4, 5, 60},
       "0999-01-02 13:04:05.060",
       "/srv/t/log/Tresk_SNMP_Log/0999/099901/09990102/09990102 13 Tresk_SNMP_Log.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeBar1000(c.time), c.stamp);
    EXPECT_EQ(LogFileName("/srv/t/", c.time), c.file);
  }
  EXPECT_EQ(getNowTimeBar1000().size(), 23u);
  EXPECT_EQ(Get_LogFFN().rfind(platform::ExeFolder() + "log/Tresk_SNMP_Log/", 0), 0u);
}

class TimeZone : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::GetEnvironment("TZ"); }
  void TearDown() override {
    if (saved_)
      platform::SetEnvironment("TZ", *saved_);
    else
      platform::UnsetEnvironment("TZ");
  }
  std::optional<std::string> saved_;
};

TEST_F(TimeZone, LocalTimeFollowsTzAndTheFileChangesWithTheHour) {
  using namespace std::chrono;
  // 2020-03-19 00:59:59.999 UTC
  const system_clock::time_point lastOfHour =
      sys_days{year{2020} / 3 / 19} + hours{0} + minutes{59} + seconds{59} + milliseconds{999};
  platform::SetEnvironment("TZ", "UTC0");
  EXPECT_EQ(TimeBar1000(platform::ToLocalTime(lastOfHour)), "2020-03-19 00:59:59.999");
  const LocalTime next = platform::ToLocalTime(lastOfHour + milliseconds{1});
  EXPECT_EQ(TimeBar1000(next), "2020-03-19 01:00:00.000");
  EXPECT_EQ(LogFileName("/s/", platform::ToLocalTime(lastOfHour)),
            "/s/log/Tresk_SNMP_Log/2020/202003/20200319/20200319 00 Tresk_SNMP_Log.log");
  EXPECT_EQ(LogFileName("/s/", next),
            "/s/log/Tresk_SNMP_Log/2020/202003/20200319/20200319 01 Tresk_SNMP_Log.log");

  // The same instant nine hours east: the file of 09 o'clock.
  platform::SetEnvironment("TZ", "KST-9");
  EXPECT_EQ(TimeBar1000(platform::ToLocalTime(lastOfHour)), "2020-03-19 09:59:59.999");
  // And a day back to the west, across the end of a month.
  platform::SetEnvironment("TZ", "XST+5");
  EXPECT_EQ(LogFileName("/s/", platform::ToLocalTime(sys_days{year{2020} / 3 / 1} + hours{2})),
            "/s/log/Tresk_SNMP_Log/2020/202002/20200229/20200229 21 Tresk_SNMP_Log.log");
}

TEST(SaveLogMessage, CreatesTheTreeAndAppendsLinesWithCrLf) {
  tresk_test::TempFolder folder;
  const std::string file = LogFileName(folder.Folder(), {2020, 3, 19, 0, 1, 2, 3});
  SaveLogMessage(file, "first");
  SaveLogMessage(file, "");
  SaveLogMessage(file, "  ");
  SaveLogMessage(file, "2020-03-19 00:01:02.003  DB 127.0.0.1 root 접속 성공");
  EXPECT_EQ(Get(file),
            "first\r\n\r\n  \r\n2020-03-19 00:01:02.003  DB 127.0.0.1 root 접속 성공\r\n");
}

TEST(SaveLogMessage, ControlCharactersAreWrittenEscapedSoNoLineCanBeForged) {
  tresk_test::TempFolder folder;
  const std::string file = folder.File("escaped.log");
  struct Case {
    std::string message, written;
  } cases[] = {
      {"NE\r\n2026-01-01 00:00:00.000  forged log line",
       "NE\\r\\n2026-01-01 00:00:00.000  forged log line"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there", "tab\\there"},
      {"\x1b[2J\x7f\x01\x1f", "\\x1b[2J\\x7f\\x01\\x1f"},
      {"A 국사 1호기 \\ \"q\" ~", "A 국사 1호기 \\ \"q\" ~"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SaveLogMessage(file, c.message);
    expected += c.written + "\r\n";
  }
  EXPECT_EQ(Get(file), expected);
}

TEST(SaveLogMessage, FailuresNameTheFileAndTheSystemsReason) {
  tresk_test::TempFolder folder;
  // A regular file stands where the log folder must be created.
  const std::string blocked = folder.File("log");
  std::ofstream(blocked) << "x";
  const std::string underFile = blocked + "/Tresk_SNMP_Log/a.log";
  try {
    SaveLogMessage(underFile, "line");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + underFile + "\". Not a directory");
  }

  // A folder stands where the file must be written.
  const std::string folderFile = folder.File("dir.log");
  std::filesystem::create_directory(folderFile);
  try {
    SaveLogMessage(folderFile, "line");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + folderFile + "\". Is a directory");
  }
}

TEST(SaveLogMessage, AFileHeldByAnotherWriterFailsAndGetsNothing) {
  tresk_test::TempFolder folder;
  const std::string file = folder.File("held.log");
  SaveLogMessage(file, "before");
  platform::ExclusiveFile other;
  std::string error;
  ASSERT_TRUE(other.Open(file, error)) << error;
  try {
    SaveLogMessage(file, "while held");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + file + "\". Resource temporarily unavailable");
  }
  other.Close();
  SaveLogMessage(file, "after");
  EXPECT_EQ(Get(file), "before\r\nafter\r\n");
}

TEST(WriteLogLine, ALineThatCannotBeWrittenIsDroppedAndTheNextOneMayGetThrough) {
  tresk_test::TempFolder folder;
  platform::OverrideExeFolder(folder.Folder());
  std::ofstream(folder.File("log")) << "a file where the log folder belongs";
  EXPECT_FALSE(WriteLogLine("dropped 1"));
  EXPECT_FALSE(WriteLogLine("dropped 2"));
  std::filesystem::remove(folder.File("log"));
  EXPECT_TRUE(WriteLogLine("written"));
  platform::OverrideExeFolder("");
  EXPECT_EQ(tresk_test::LogLines(folder.Path()), std::vector<std::string>{"written"});
}

}  // namespace

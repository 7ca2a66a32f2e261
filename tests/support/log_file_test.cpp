// Hourly log file: timestamp and file name texts, local time under TZ across
// an hour change, and what an append leaves on disk or reports.
#include "support/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/ansi_text.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "tests/common/service_files.h"
#include "tests/common/temp_folder.h"

namespace {

using platform::LocalTime;

// A path written with "/" in this system's separator, so that one table of
// names serves both backends.
std::string Native(std::string path) {
  // The path was taken by value, so the caller's string keeps its slashes.
  for (char& c : path)
    if (c == '/') c = platform::PathSeparator();
  return path;
}

// The system's reason for a failure; Windows words it in its own way, so
// there it is only required to be given.
void ExpectReason(const std::string& message, const std::string& prefix,
                  const std::string& posixReason) {
  if (platform::PathSeparator() == '/') {
    EXPECT_EQ(message, prefix + posixReason);
  } else {
    // A search limited to position 0 makes this a test for the prefix; the size check below then
    // demands some reason after it.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size()) << message;
  }
}

// What the log file holds for a UTF-8 line: the line itself where narrow
// text is UTF-8, else its bytes in the ANSI code page.
std::string InLogEncoding(const std::string& utf8) {
  // Zero means that narrow text is UTF-8 already, and 949 is the Korean code page, whose bytes are
  // spelled out below.
  switch (platform::AnsiCodePage()) {
    case 0:
      return utf8;
    case 949: {
      std::string text = utf8;
      // Only the Hangul words used by the tests here are listed. A test that logs another word
      // needs its pair added, or the expected text keeps UTF-8 bytes for it.
      for (auto [from, to] : {std::pair<std::string, std::string>{"접속", "\xC1\xA2\xBC\xD3"},
                              {"성공", "\xBC\xBA\xB0\xF8"},
                              {"국사", "\xB1\xB9\xBB\xE7"},
                              {"호기", "\xC8\xA3\xB1\xE2"}})
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
          text.replace(at, from.size(), to);
      return text;
    }
    default: {
      // A code page without Hangul: one default character per letter.
      std::string text;
      for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) text += utf8[i];
        if (byte >= 0xC0) text += '?';
      }
      return text;
    }
  }
}

// Binary mode keeps each CR LF as it is on disk. A file that cannot be opened reads as empty text,
// so it shows up as a mismatch in the comparison.
std::string Get(const std::string& file) {
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

TEST(LogTexts, TimestampAndFileNameOfOneReading) {
  struct Case {
    // The fields run from year to millisecond. Each is padded with zeros to a fixed width, so year
    // 999 becomes 0999 and millisecond 5 becomes 005.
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
    // Year, month and day each get a folder that repeats the larger units, and the file name adds
    // the hour; minutes and smaller units do not affect the path.
    EXPECT_EQ(LogFileName(Native("/srv/t/"), c.time), Native(c.file));
  }
  // The text depends on the clock, so only its length is checked: 10 for the date, 1 blank and 12
  // for the time.
  EXPECT_EQ(getNowTimeBar1000().size(), 23u);
  EXPECT_EQ(Get_LogFFN().rfind(platform::ExeFolder() + Native("log/Tresk_SNMP_Log/"), 0), 0u);
}

class TimeZone : public ::testing::Test {
 protected:
  // TZ belongs to the whole process, so it is put back after each test; otherwise later tests
  // would run in the last zone set here.
  void SetUp() override { saved_ = platform::GetEnvironment("TZ"); }
  void TearDown() override {
    if (saved_)
      platform::SetEnvironment("TZ", *saved_);
    else
      platform::UnsetEnvironment("TZ");
  }
  // Empty when TZ was not set at all, which TearDown restores by removing the variable, not by
  // setting it to an empty text.
  std::optional<std::string> saved_;
};

TEST_F(TimeZone, LocalTimeFollowsTzAndTheFileChangesWithTheHour) {
  using namespace std::chrono;
  // 2020-03-19 00:59:59.999 UTC
  const system_clock::time_point lastOfHour =
      sys_days{year{2020} / 3 / 19} + hours{0} + minutes{59} + seconds{59} + milliseconds{999};
  platform::SetEnvironment("TZ", "UTC0");
  EXPECT_EQ(TimeBar1000(platform::ToLocalTime(lastOfHour)), "2020-03-19 00:59:59.999");
  // One millisecond is the smallest step of the stamp, and here it is enough to move to the next
  // hour and so to another file.
  const LocalTime next = platform::ToLocalTime(lastOfHour + milliseconds{1});
  EXPECT_EQ(TimeBar1000(next), "2020-03-19 01:00:00.000");
  EXPECT_EQ(LogFileName(Native("/s/"), platform::ToLocalTime(lastOfHour)),
            Native("/s/log/Tresk_SNMP_Log/2020/202003/20200319/20200319 00 Tresk_SNMP_Log.log"));
  EXPECT_EQ(LogFileName(Native("/s/"), next),
            Native("/s/log/Tresk_SNMP_Log/2020/202003/20200319/20200319 01 Tresk_SNMP_Log.log"));

  // The same instant nine hours east: the file of 09 o'clock.
  platform::SetEnvironment("TZ", "KST-9");
  // TZ counts offsets west of Greenwich as positive, so KST-9 lies nine hours east and XST+5 five
  // hours west.
  EXPECT_EQ(TimeBar1000(platform::ToLocalTime(lastOfHour)), "2020-03-19 09:59:59.999");
  // And a day back to the west, across the end of a month.
  platform::SetEnvironment("TZ", "XST+5");
  // 02:00 UTC on 1 March less five hours is 21:00 on 29 February, 2020 being a leap year, so the
  // month folder, day folder and hour all change.
  EXPECT_EQ(
      LogFileName(Native("/s/"), platform::ToLocalTime(sys_days{year{2020} / 3 / 1} + hours{2})),
      Native("/s/log/Tresk_SNMP_Log/2020/202002/20200229/20200229 21 Tresk_SNMP_Log.log"));
}

TEST(SaveLogMessage, CreatesTheTreeAndAppendsLinesWithCrLf) {
  tresk_test::TempFolder folder;
  // None of the folders in this path exist yet; the first append has to make them.
  const std::string file = LogFileName(folder.Folder(), {2020, 3, 19, 0, 1, 2, 3});
  SaveLogMessage(file, "first");
  SaveLogMessage(file, "");
  SaveLogMessage(file, "  ");
  SaveLogMessage(file, "2020-03-19 00:01:02.003  DB 127.0.0.1 root 접속 성공");
  // An empty message still gives a line end, and a message of blanks keeps them.
  EXPECT_EQ(Get(file),
            InLogEncoding("first\r\n\r\n  \r\n2020-03-19 00:01:02.003  DB 127.0.0.1 root "
                          "접속 성공\r\n"));
}

TEST(SaveLogMessage, ControlCharactersAreWrittenEscapedSoNoLineCanBeForged) {
  tresk_test::TempFolder folder;
  const std::string file = folder.File("escaped.log");
  // CR, LF and tab get their short escapes, other control characters \x and two lower-case digits;
  // backslashes, quotes and Hangul pass through. The message with a NUL needs its explicit length
  // of 3, or it would end at "a".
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
  // All cases append to one file, so this grows along with it and also shows that each message
  // yields exactly one line.
  std::string expected;
  for (const Case& c : cases) {
    SaveLogMessage(file, c.message);
    expected += InLogEncoding(c.written) + "\r\n";
  }
  EXPECT_EQ(Get(file), expected);
}

TEST(SaveLogMessage, FailuresNameTheFileAndTheSystemsReason) {
  tresk_test::TempFolder folder;
  // A regular file stands where the log folder must be created.
  const std::string blocked = folder.File("log");
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // append tries to use it as a folder.
  std::ofstream(blocked) << "x";
  const std::string underFile = blocked + "/Tresk_SNMP_Log/a.log";
  try {
    SaveLogMessage(underFile, "line");
    // Reached only if the call returns normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // Failing to make the folders says "create" and failing to open the file itself says "open",
    // as the second half shows. Both name the full path of the log file, not the folder in the
    // way.
    ExpectReason(e.what(), "Cannot create file \"" + underFile + "\". ", "Not a directory");
  }

  // A folder stands where the file must be written.
  const std::string folderFile = folder.File("dir.log");
  std::filesystem::create_directory(folderFile);
  try {
    SaveLogMessage(folderFile, "line");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    ExpectReason(e.what(), "Cannot open file \"" + folderFile + "\". ", "Is a directory");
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
    // This is the system's text for EAGAIN: the append reports the held file at once and does not
    // wait for its release.
    ExpectReason(e.what(), "Cannot open file \"" + file + "\". ",
                 "Resource temporarily unavailable");
  }
  // The holder must let go first, or the next append would throw as well.
  other.Close();
  SaveLogMessage(file, "after");
  EXPECT_EQ(Get(file), "before\r\nafter\r\n");
}

TEST(WriteLogLine, ALineThatCannotBeWrittenIsDroppedAndTheNextOneMayGetThrough) {
  tresk_test::TempFolder folder;
  // WriteLogLine takes no path and builds it from the executable's folder, so that folder is
  // redirected for the test.
  platform::OverrideExeFolder(folder.Folder());
  std::ofstream(folder.File("log")) << "a file where the log folder belongs";
  // Unlike SaveLogMessage, this call reports failure by its result and throws nothing.
  EXPECT_FALSE(WriteLogLine("dropped 1"));
  EXPECT_FALSE(WriteLogLine("dropped 2"));
  std::filesystem::remove(folder.File("log"));
  EXPECT_TRUE(WriteLogLine("written"));
  // Without this call the override would still point at this test's temporary folder when later
  // tests run.
  platform::OverrideExeFolder("");
  // Exactly one line is expected: the two dropped ones are not kept back and written later.
  EXPECT_EQ(tresk_test::LogLines(folder.Path()), std::vector<std::string>{"written"});
}

TEST(WriteTimedLogLines, EachLineKeepsItsStampAndGoesToItsHoursFileAndAGoneFolderComesBack) {
  tresk_test::TempFolder folder;
  platform::OverrideExeFolder(folder.Folder());
  const LocalTime late{2020, 3, 19, 0, 59, 59, 999}, next{2020, 3, 19, 1, 0, 0, 0};
  // One batch spans two hours, so the file has to be chosen for each line by its own stamp and not
  // by the current time.
  EXPECT_TRUE(WriteTimedLogLines({{late, " a"}, {late, " b"}, {next, " c"}}));
  const std::string first = LogFileName(folder.Folder(), late);
  const std::string second = LogFileName(folder.Folder(), next);
  // The stamp is followed directly by the text; the blank between them comes from the caller's "
  // a".
  EXPECT_EQ(Get(first), "2020-03-19 00:59:59.999 a\r\n2020-03-19 00:59:59.999 b\r\n");
  EXPECT_EQ(Get(second), "2020-03-19 01:00:00.000 c\r\n");
  // The file appended to last vanishes with its folders: the next append
  // makes them again.
  std::filesystem::remove_all(folder.File("log"));
  EXPECT_TRUE(WriteTimedLogLines({{next, " d"}}));
  platform::OverrideExeFolder("");
  // Line c went with the removed folder, so the new file holds d alone.
  EXPECT_EQ(Get(second), "2020-03-19 01:00:00.000 d\r\n");
}

}  // namespace

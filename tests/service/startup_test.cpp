// The creation step in-process: log lines, completion of config.ini and
// setup.ini with and without the database, the cycle length from the table.
#include "service/Tresk_SNMP_ServicesUnit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/myDM.h"
#include "platform/fs.h"
#include "platform/system_log.h"
#include "tests/common/scratch_database.h"
#include "tests/common/service_files.h"
#include "tests/common/temp_folder.h"

namespace {

using tresk_test::ReadFile;

// Runs the service's creation step and its loop inside the test process, with a temporary folder
// in place of the executable's folder, and then compares the ini files and the log there as exact
// text. A test puts its ini files in place, calls ServiceCreate and, where the loop matters,
// ServiceExecute or RunServiceThread. The service works through globals (DM, GLOBAL_Check_Type,
// GLOBAL_Poll_Options), so the fixture resets the first two around each test. Tests of the second
// fixture need a database server and point config.ini at a scratch database.
const char kRefusedConfig[] =
    "[DBCONF]\r\nDBSERVERIP=127.0.0.1\r\nDBSERVERNAME=cwdmtresk\r\nDBSERVERLOGINID=tresk_nobody\r\n"
    "DBSERVERLOGINPW=not-the-password\r\n[PORT]\r\nEAST=13\r\nWEST=14\r\n";

// The loop with its waits counted and a stop in the first one.
class OneCycleService : public TTresk_SNMP_Service {
 public:
  // 1 shows that the loop got through a pass up to its wait, 0 that it ended before the first
  // poll.
  int polls = 0;

 protected:
  void Poll() override { ++polls; }
  // Sends the stop control instead of sleeping, so ServiceExecute returns from its first wait and
  // a cycle of 60 seconds costs the test no time.
  void WaitOneSecond() override { Controller(platform::kControlStop); }
};

class StartUp : public ::testing::Test {
 protected:
  // The check type is set here because the global outlives a test: one that reads "day" from its
  // setup.ini would otherwise hand that to the next.
  void SetUp() override {
    platform::OverrideExeFolder(folder_.Folder());
    GLOBAL_Check_Type = "HOUR";
  }
  // DM is a bare owning pointer. Setting it to null after the delete keeps the next test from
  // seeing a dangling one, and the delete does nothing if no data module was made.
  void TearDown() override {
    delete DM;
    DM = nullptr;
    platform::OverrideExeFolder("");
  }
  // Binary mode keeps "\r\n" and "\n" as written, since the tests compare line ends too. The
  // stream is a temporary, so the file is closed before the next statement reads it.
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(folder_.File(name), std::ios::binary) << text;
  }
  std::vector<std::string> Log() {
    return tresk_test::WithoutTimestamps(tresk_test::LogLines(folder_.Path()));
  }

  // Destroyed with the fixture, after TearDown has taken back the folder override, so the override
  // does not outlast the folder.
  tresk_test::TempFolder folder_;
};

TEST_F(StartUp, WithoutTheDatabaseTheServiceStillStartsAndWaitsSixtySeconds) {
  // This config.ini already holds each key the service would add, so the later check can ask for
  // an unchanged file.
  Put("config.ini", kRefusedConfig);
  OneCycleService service;
  service.ServiceCreate();
  const std::string path = "  > Path :: " + platform::ExeFullPath();
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       path, "  ",
                       "  Service Start  (" + platform::ExeFullPath() +
                           ", " TRESK_PROJECT_VERSION ") " + std::string(54, '-'),
                       path, "> DB connection status check, DB connection failed(MYSQL)"}));
  // Without a database only the CHECK_TYPE pair is written; the OPERATION_TYPE pair has to wait
  // for a start that connects.
  EXPECT_EQ(ReadFile(folder_.Path() / "setup.ini"),
            "[SERVICE]\r\nCHECK_TYPE_hint=MIN or HOUR or DAY\r\nCHECK_TYPE=HOUR\r\n");
  EXPECT_EQ(ReadFile(folder_.Path() / "config.ini"), kRefusedConfig);

  service.ServiceExecute();
  const auto log = Log();
  // Fatal, because size() - 2 below would wrap around on a shorter log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "  > Reflash_SNMPTable, DB connection failed(MYSQL)");
  EXPECT_EQ(log.back(), " ServiceExecute  60sec");
  // A poll takes place although the table refresh has just failed: the missing database does not
  // hold up the cycle.
  EXPECT_EQ(service.polls, 1);
}

TEST_F(StartUp, ConfigIniIsCompletedInKeyOrder) {
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    const char* after;
    const char* host;
  } cases[] = {
      {"missing", nullptr,
       "[DBCONF]\r\nDBSERVERIP=127.0.0.1\r\nDBSERVERNAME=cwdmtresk\r\nDBSERVERLOGINID="
       "root\r\nDBSERVERLOGINPW=\r\n"
       "[PORT]\r\nEAST=13\r\nWEST=14\r\n",
       "127.0.0.1"},
      {"partial, other letter case, quoted, blanks",
       "[dbconf]\r\n dbserverip =  \"10.0.0.5\"  \r\nDbServerLoginPw=\r\n",
       "[dbconf]\r\ndbserverip=10.0.0.5\r\nDbServerLoginPw=\r\nDBSERVERNAME="
       "cwdmtresk\r\nDBSERVERLOGINID=root\r\n"
       "[PORT]\r\nEAST=13\r\nWEST=14\r\n",
       "10.0.0.5"},
      {"sections in the other order, any text kept",
       "[port]\nwest=W 2\n[DBCONF]\nDBSERVERIP=db.local\n",
       "[port]\nwest=W "
       "2\nEAST=13\n[DBCONF]\nDBSERVERIP=db.local\nDBSERVERNAME=cwdmtresk\nDBSERVERLOGINID=root\n"
       "DBSERVERLOGINPW=\n",
       "db.local"},
  };
  for (const Case& c : cases) {
    // Removes what the case before left; for the first case there is nothing to remove, which is
    // no error.
    std::filesystem::remove(folder_.Path() / "config.ini");
    if (c.before) Put("config.ini", c.before);
    // Constructing the data module is enough to complete the file. It is a local, so the global DM
    // stays null and each case starts with a new one.
    TDM dm;
    // In the partial case the key keeps its spelling "dbserverip" but loses blanks and quotes, the
    // two missing keys go to the end of their section, and [PORT] is appended whole. In the last
    // case EAST joins the existing [port] section and the "\n" line ends are kept.
    EXPECT_EQ(ReadFile(folder_.Path() / "config.ini"), c.after) << c.what;
    EXPECT_EQ(dm.F_MS_ComName, c.host) << c.what;
    EXPECT_EQ(dm.F_MS_UserID, "root") << c.what;
  }
}

TEST_F(StartUp, AConfigIniThatCannotBeWrittenSkipsTheRestOfTheCreationStep) {
  // A directory of that name cannot be opened as a file, whatever rights the test runs with; a
  // read-only file would not stop root.
  std::filesystem::create_directory(folder_.Path() / "config.ini");
  OneCycleService service;
  service.ServiceCreate();  // reported to the system log, not thrown
  // No setup.ini means the creation step ended at config.ini, before it came to this file. The
  // path line in the log was written earlier still.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "setup.ini"));
  EXPECT_EQ(Log(), (std::vector<std::string>{"  > Path :: " + platform::ExeFullPath()}));
  // The service still runs, as without a database.
  service.ServiceExecute();
  EXPECT_EQ(Log().back(), " ServiceExecute  60sec");
}

// The poll options are read, never written: the file keeps its lines, a
// value that is not understood gets one system-log report and its default,
// and the hourly log holds what it holds without them.
TEST_F(StartUp, PollOptionsAreReadAndNeverWritten) {
  const struct {
    const char* lines;
    int concurrency;
    // Parts count from 0: "1/3" is taken as part 1 of 3, while "3/3" is out of range and falls
    // back to 0 of 1.
    uint32_t part, parts;
    // Counts refused values, not lines: "many" with "3/3" gives 2, and a key with nothing after
    // the "=" gives 0.
    size_t reports;
    const char* group = "";
    int failover = kDefaultGroupFailover;
  } cases[] = {
      {"", 1, 0, 1, 0},
      {"POLL_CONCURRENCY=256\r\nPOLL_PARTITION=1/3\r\n", 256, 1, 3, 0},
      {"poll_concurrency=\r\nPOLL_PARTITION=\r\n", 1, 0, 1, 0},
      {"POLL_CONCURRENCY=many\r\nPOLL_PARTITION=3/3\r\n", 1, 0, 1, 2},
      {"POLL_PARTITION=2\r\n", 1, 0, 1, 1},
      {"POLL_GROUP= east 1 \r\nPOLL_GROUP_FAILOVER=30\r\n", 1, 0, 1, 0, "east 1", 30},
      {"POLL_GROUP=east\r\nPOLL_GROUP_FAILOVER=7\r\n", 1, 0, 1, 1, "east", kDefaultGroupFailover},
  };
  Put("config.ini", kRefusedConfig);
  // Zero stands for not measured yet. The first case has no poll options, so it has to stay first:
  // its line count is what the others are held to.
  size_t logLinesWithout = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string setup = std::string("[SERVICE]\r\n") + c.lines +
                              "CHECK_TYPE_hint=MIN or HOUR or DAY\r\nCHECK_TYPE=HOUR\r\n";
    Put("setup.ini", setup);
    // The cases share one folder and so one growing log; only the lines added since this point
    // belong to the case.
    const size_t logBefore = Log().size();
    // The echo puts system-log reports on stderr, where the capture below picks them up; it is
    // switched off again after the capture ends.
    platform::SetSystemLogEcho(true);
    ::testing::internal::CaptureStderr();
    OneCycleService service;
    service.ServiceCreate();
    const std::string reports = ::testing::internal::GetCapturedStderr();
    platform::SetSystemLogEcho(false);
    // ServiceCreate runs again in the next case, and TearDown would free only the last data
    // module.
    delete DM;
    DM = nullptr;
    EXPECT_EQ(ReadFile(folder_.Path() / "setup.ini"), setup);
    EXPECT_EQ(GLOBAL_Poll_Options.concurrency, c.concurrency);
    EXPECT_EQ(GLOBAL_Poll_Options.partition.part, c.part);
    EXPECT_EQ(GLOBAL_Poll_Options.partition.parts, c.parts);
    EXPECT_EQ(GLOBAL_Poll_Options.group, c.group);
    EXPECT_EQ(GLOBAL_Poll_Options.groupFailover, c.failover);
    size_t lines = 0;
    // Searching on from at + 1 finds the next report in the same captured text, so two refused
    // options count as two.
    for (size_t at = reports.find("setup.ini [SERVICE] POLL_"); at != std::string::npos;
         at = reports.find("setup.ini [SERVICE] POLL_", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.reports) << reports;
    if (logLinesWithout == 0) logLinesWithout = Log().size() - logBefore;
    EXPECT_EQ(Log().size() - logBefore, logLinesWithout);
  }
}

TEST_F(StartUp, AMisspeltKeyOrASecondSectionIsReportedOnceWithTheNearestKey) {
  Put("config.ini", kRefusedConfig);
  Put("setup.ini", "[SERVICE]\r\nPOLL_CONCURENCY=64\r\nCHECK_TYPE=HOUR\r\n[SERVICE]\r\n");
  platform::SetSystemLogEcho(true);
  ::testing::internal::CaptureStderr();
  OneCycleService service;
  service.ServiceCreate();
  const std::string reports = ::testing::internal::GetCapturedStderr();
  platform::SetSystemLogEcho(false);
  delete DM;
  DM = nullptr;
  const auto count = [&reports](const std::string& text) {
    size_t n = 0;
    for (size_t at = reports.find(text); at != std::string::npos; at = reports.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("setup.ini line 2: [SERVICE] POLL_CONCURENCY is not a key the service reads "
                  "(nearest known: POLL_CONCURRENCY); it is ignored"),
            1u)
      << reports;
  EXPECT_EQ(count("section [SERVICE] again (first on line 1)"), 1u) << reports;
  // The keys the service writes back itself are known too.
  EXPECT_EQ(count("OPERATION_TYPE"), 0u) << reports;
  // The 64 under the misspelt key is not taken over, however near the name is.
  EXPECT_EQ(GLOBAL_Poll_Options.concurrency, 1);
}

class StartUpWithDatabase : public StartUp {};

TEST_F(StartUpWithDatabase, SetupIniGetsTheOperationTypeOnceTheDatabaseAnswers) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db("startup");
  db.WriteConfigIni(folder_.Folder());
  // Left by an earlier start without the database; the check type is any text.
  Put("setup.ini", "[SERVICE]\r\nCHECK_TYPE_hint=MIN or HOUR or DAY\r\nCHECK_TYPE= day \r\n");
  OneCycleService service;
  service.ServiceCreate();
  // The blanks around "day" are gone, and the OPERATION_TYPE pair comes last because the
  // CHECK_TYPE pair was already in the file.
  EXPECT_EQ(ReadFile(folder_.Path() / "setup.ini"),
            "[SERVICE]\r\nCHECK_TYPE_hint=MIN or HOUR or "
            "DAY\r\nCHECK_TYPE=day\r\nOPERATION_TYPE_hint=DEV or RUN\r\n"
            "OPERATION_TYPE=DEV\r\n");
  EXPECT_EQ(GLOBAL_Check_Type, "day");
  const auto log = Log();
  // Fatal, since log[4] is read next. That is the place where a start without the database logs
  // its failed connection.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[4],
            "  " + db.Name() + " " + db.Login().host + " " + db.Login().user + " 접속 성공");

  // A fresh setup.ini lists the four keys in this order.
  delete DM;
  DM = nullptr;
  std::filesystem::remove(folder_.Path() / "setup.ini");
  // The first start left "day" in the global; this puts back the value the fixture begins with, so
  // the second start is a fresh one.
  GLOBAL_Check_Type = "HOUR";
  service.ServiceCreate();
  EXPECT_EQ(ReadFile(folder_.Path() / "setup.ini"),
            "[SERVICE]\r\nOPERATION_TYPE_hint=DEV or "
            "RUN\r\nOPERATION_TYPE=DEV\r\nCHECK_TYPE_hint=MIN or HOUR or DAY\r\n"
            "CHECK_TYPE=HOUR\r\n");
}

TEST_F(StartUpWithDatabase, CycleLengthComesFromTheConfigurationTable) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db("cycle");
  db.WriteConfigIni(folder_.Folder());
  DM = new TDM();  // not connected: GetTimeOut connects by itself
  struct Case {
    const char* rows;
    int expected;
  } cases[] = {
      {"", 0},
      {"(NULL, 3000)", 0},
      {"(7, 3000)", 7},
      {"(-3, 3000), (9, 3000)", -3},
  };
  OneCycleService service;
  for (const Case& c : cases) {
    // Empties the table so that each case sees its own rows only; the first case inserts none and
    // expects 0.
    db.Exec("DELETE FROM tb_alarm_configuration_info");
    if (*c.rows) db.Exec(std::string("INSERT INTO tb_alarm_configuration_info VALUES ") + c.rows);
    // NULL counts as 0 like an empty table, a negative cycle comes back unchanged, and with two
    // rows the result is -3, not 9.
    EXPECT_EQ(service.GetTimeOut(), c.expected) << c.rows;
  }
}

TEST_F(StartUpWithDatabase, AMissingCycleColumnEndsTheServiceWithTheDatabaseError) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db("nocolumn");
  db.WriteConfigIni(folder_.Folder());
  // The connection still works; what fails is reading the cycle length, so this is not the case
  // without a database that falls back to 60 seconds.
  db.Exec("ALTER TABLE tb_alarm_configuration_info DROP COLUMN NO_SNMP_CYCLE");
  OneCycleService service;
  service.ServiceCreate();
  service.RunServiceThread();
  EXPECT_EQ(service.polls, 0);
  // rfind with position 0 matches at the start only, so this tests the prefix; the column name in
  // the text shows that the database's own message is passed on.
  EXPECT_EQ(service.FailureText().rfind("Service failed on execute: ", 0), 0u);
  EXPECT_NE(service.FailureText().find("NO_SNMP_CYCLE"), std::string::npos)
      << service.FailureText();
}

}  // namespace

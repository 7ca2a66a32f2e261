// The data module against the private MariaDB server: settings from
// config.ini, the (re)connect contract of Init_DM_CS with its one log line,
// and Close_DM_CS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "db/myDM.h"
#include "platform/ansi_text.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "tests/common/scratch_database.h"
#include "tests/common/service_files.h"

namespace fs = std::filesystem;

namespace {

// The data module keeps config.ini and its log beside the executable: here
// a folder of the test's own.
class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tresk_dm_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
    // Has to come before a test creates its TDM, whose constructor already writes config.ini and a
    // log line. The path ends with a slash, as folder names do in the service.
    platform::OverrideExeFolder(folder_.string() + "/");
  }
  void TearDown() override {
    platform::OverrideExeFolder("");
    // With an error_code the removal does not throw, so a file that cannot be deleted does not
    // fail a test that has otherwise passed.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Every log line written so far, from all hourly files.
  std::vector<std::string> LogLines() const { return tresk_test::LogLines(folder_); }

  // The log holds its lines in the system's narrow encoding.
  std::vector<std::string> SuccessLines() const {
    // The Korean words mean that the connection succeeded. They are converted before the search
    // because the lines are compared as the bytes the log holds.
    const std::string success = platform::ToAnsiText("접속 성공");
    std::vector<std::string> found;
    for (const auto& line : LogLines())
      if (line.find(success) != std::string::npos) found.push_back(line);
    return found;
  }

  // All lines in one text, for checks that something, such as the password, appears nowhere in the
  // log.
  std::string LogText() const {
    std::string all;
    for (const auto& line : LogLines()) all += line + "\n";
    return all;
  }

  // Reads the file in binary mode, so that line ends arrive as written. If the file is missing the
  // result is empty text, and the callers' searches then fail.
  std::string ConfigText() const {
    std::ifstream in(folder_ / "config.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Gives the number of the server session behind the query: equal numbers mean the same session,
  // different ones a reconnect. It replaces the query's text and leaves the query open, which
  // several tests rely on.
  static std::string ConnectionId(DbQuery& query) {
    query.SetSQL("SELECT CONNECTION_ID() AS ID");
    query.Open();
    return query.FieldAsString("ID");
  }

  fs::path folder_;
};

TEST_F(DataModuleTest, CreationCompletesConfigIniWithTheDefaults) {
  TDM dm;
  EXPECT_EQ(dm.F_MS_ComName, "127.0.0.1");
  EXPECT_EQ(dm.F_MS_DBName, "cwdmtresk");
  EXPECT_EQ(dm.F_MS_UserID, "root");
  EXPECT_EQ(dm.F_MS_UserPW, "");
  EXPECT_EQ(dm.F_East_Port, "13");
  EXPECT_EQ(dm.F_West_Port, "14");
  EXPECT_FALSE(dm.ZConnection1.Connected());
  EXPECT_FALSE(dm.ZConnection2.Connected());

  const std::string text = ConfigText();
  size_t at = 0;
  for (const char* key :
       {"[DBCONF]", "DBSERVERIP=127.0.0.1", "DBSERVERNAME=cwdmtresk", "DBSERVERLOGINID=root",
        "DBSERVERLOGINPW=", "[PORT]", "EAST=13", "WEST=14"}) {
    // Each search starts where the last key was found, so the loop checks the order as well as the
    // presence. EAST=13 found only above [PORT], for example, would count as missing.
    at = text.find(key, at);
    ASSERT_NE(at, std::string::npos) << key << " missing or out of order in\n" << text;
  }
  // Windows gives files their folder's access list instead of modes.
  if (platform::PathSeparator() == '/') {
    // The file holds the database password, so on systems with file modes only its owner may read
    // or write it: exactly 0600.
    EXPECT_EQ(fs::status(folder_ / "config.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }

  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("  > Path :: " + platform::ExeFullPath()), std::string::npos);
}

TEST_F(DataModuleTest, EmptyLoginBecomesRoot) {
  // The key is present but has no value, which is a different case from a missing key. The
  // temporary stream closes at the end of the statement, so the text is on disk before TDM reads
  // it.
  std::ofstream(folder_ / "config.ini") << "[dbconf]\ndbserverloginid=\n";
  TDM dm;
  EXPECT_EQ(dm.F_MS_UserID, "root");
  EXPECT_NE(ConfigText().find("root"), std::string::npos);
}

TEST_F(DataModuleTest, InitConnectsBothPairsAndLogsOneLineWithoutThePassword) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db("with blanks");
  db.WriteConfigIni(folder_.string());
  TDM dm;
  ASSERT_TRUE(dm.Init_DM_CS());
  EXPECT_TRUE(dm.ZConnection1.Connected());
  EXPECT_TRUE(dm.ZConnection2.Connected());
  EXPECT_EQ(dm.ZConnection1.Port, 3306);
  EXPECT_EQ(dm.ZConnection2.ClientCharset, "utf8");

  auto lines = SuccessLines();
  ASSERT_EQ(lines.size(), 1u);
  // Timestamp, two blanks, then the names exactly, blanks inside included.
  EXPECT_EQ(lines[0].substr(23), platform::ToAnsiText("  " + db.Name() + " " + db.Login().host +
                                                      " " + db.Login().user + " 접속 성공"));
  // Searching for an empty text finds it at position 0, so this check needs a test login that has
  // a password.
  EXPECT_EQ(LogText().find(db.Login().password), std::string::npos);

  // Called again while connected: both pairs are opened anew, one more line.
  const std::string first1 = ConnectionId(dm.ZQuery1), first2 = ConnectionId(dm.ZQuery2);
  EXPECT_NE(first1, first2);
  ASSERT_TRUE(dm.Init_DM_CS());
  // ConnectionId left this query open, so the check shows that a second Init_DM_CS closes open
  // results. Callers must not hold on to rows across it.
  EXPECT_FALSE(dm.ZQuery1.Active());
  EXPECT_NE(ConnectionId(dm.ZQuery1), first1);
  EXPECT_NE(ConnectionId(dm.ZQuery2), first2);
  EXPECT_EQ(SuccessLines().size(), 2u);
}

TEST_F(DataModuleTest, RefusedLoginUnreachableServerAndMissingLibraryFailSilently) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  db.WriteConfigIni(folder_.string());
  TDM dm;
  ASSERT_TRUE(dm.Init_DM_CS());

  struct Case {
    const char* what;
    std::string host, password, library;
  };
  const Case cases[] = {
      {"refused login", db.Login().host, "wrong-" + db.Login().password, ""},
      {"server down", "127.0.0.254", db.Login().password, ""},
      {"no client library", db.Login().host, db.Login().password, "/nonexistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Init_DM_CS works from these fields as they stand at the time of the call, so each case can
    // break one setting here without writing config.ini again.
    dm.F_MS_ComName = c.host;
    dm.F_MS_UserPW = c.password;
    if (!c.library.empty()) platform::SetEnvironment("TRESK_MYSQL_CLIENT_LIB", c.library);
    const bool connected = dm.Init_DM_CS();
    // The result is kept in a variable so that the library setting can be cleared before any check
    // runs. Otherwise it would leak into the next case.
    platform::UnsetEnvironment("TRESK_MYSQL_CLIENT_LIB");
    EXPECT_FALSE(connected);
    EXPECT_FALSE(dm.ZConnection1.Connected());
    // The first pair failed, so the second keeps the state it had.
    EXPECT_TRUE(dm.ZConnection2.Connected());
  }
  EXPECT_EQ(SuccessLines().size(), 1u) << "only the first Init_DM_CS logs";
  EXPECT_EQ(LogText().find(db.Login().password), std::string::npos);
}

TEST_F(DataModuleTest, ASuccessLineThatTheLogDropsStillCountsAsConnected) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  db.WriteConfigIni(folder_.string());
  TDM dm;
  // A file where the log folder must be: the success line cannot be written.
  fs::remove_all(folder_ / "log");
  // The constructor has already logged once and so made the folder. With a plain file of that name
  // in its place, the folder cannot be made again, and the outcome must then depend on the
  // connections alone.
  std::ofstream(folder_ / "log") << "in the way";
  EXPECT_TRUE(dm.Init_DM_CS());
  EXPECT_TRUE(dm.ZConnection1.Connected());
  EXPECT_TRUE(dm.ZConnection2.Connected());
}

TEST_F(DataModuleTest, ReconnectRecoversFromADroppedConnection) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  db.WriteConfigIni(folder_.string());
  TDM dm;
  ASSERT_TRUE(dm.Init_DM_CS());
  db.Exec("KILL CONNECTION " + ConnectionId(dm.ZQuery2));

  // What a step sees: still "connected", then the statement fails.
  ASSERT_TRUE(dm.ZConnection2.Connected());
  dm.ZQuery2.SetSQL(" SELECT NO_SNMP_CYCLE FROM tb_alarm_configuration_info ");
  EXPECT_THROW(dm.ZQuery2.Open(), DbError);

  ASSERT_TRUE(dm.Init_DM_CS());
  // The text set before the failure is still there after Init_DM_CS, so a step can simply open its
  // query again. The table is empty in a new scratch database, and an empty result reads as 0.
  dm.ZQuery2.Open();
  EXPECT_EQ(dm.ZQuery2.FieldAsInteger("NO_SNMP_CYCLE"), 0);
}

TEST_F(DataModuleTest, SecondConnectionReadyReconnectsOnlyWhenDownAndLogsNoFailure) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  db.WriteConfigIni(folder_.string());
  TDM dm;
  ASSERT_TRUE(dm.Init_DM_CS());
  const std::string second = ConnectionId(dm.ZQuery2);
  EXPECT_TRUE(dm.SecondConnectionReady());
  EXPECT_EQ(ConnectionId(dm.ZQuery2), second) << "a connected pair is left alone";
  EXPECT_EQ(SuccessLines().size(), 1u);

  // Closed on purpose, so the module knows that the pair is down. A session killed by the server
  // would still read as connected and would not be renewed here.
  dm.ZConnection2.SetConnected(false);
  EXPECT_TRUE(dm.SecondConnectionReady());
  EXPECT_NE(ConnectionId(dm.ZQuery2), second);
  EXPECT_EQ(SuccessLines().size(), 2u);

  dm.ZConnection2.SetConnected(false);
  dm.F_MS_ComName = "127.0.0.254";
  const size_t lines = LogLines().size();
  EXPECT_FALSE(dm.SecondConnectionReady());
  // Counts all lines and not just the success lines, so that a failure message written by the
  // module itself would be noticed too.
  EXPECT_EQ(LogLines().size(), lines) << "the failure line is the calling step's";
}

TEST_F(DataModuleTest, ReconnectSecondLeavesTheFirstConnectionAsItIs) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  db.WriteConfigIni(folder_.string());
  TDM dm;
  ASSERT_TRUE(dm.Init_DM_CS());
  const std::string first = ConnectionId(dm.ZQuery1), second = ConnectionId(dm.ZQuery2);
  dm.ZConnection2.SetConnected(false);
  EXPECT_TRUE(dm.ReconnectSecond());
  EXPECT_NE(ConnectionId(dm.ZQuery2), second);
  // Init_DM_CS would have given the first pair a new session as well. The unchanged number shows
  // that work in progress on the first connection is not disturbed.
  EXPECT_EQ(ConnectionId(dm.ZQuery1), first);
  EXPECT_EQ(SuccessLines().size(), 2u);

  dm.ZConnection2.SetConnected(false);
  dm.F_MS_ComName = "127.0.0.254";
  EXPECT_FALSE(dm.ReconnectSecond());
  EXPECT_TRUE(dm.ZConnection1.Connected()) << "a failed reconnect keeps the first connection";
  EXPECT_FALSE(dm.ZConnection2.Connected());
}

TEST_F(DataModuleTest, CloseEndsOnlyTheFirstPair) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db;
  db.WriteConfigIni(folder_.string());
  TDM dm;
  ASSERT_TRUE(dm.Init_DM_CS());
  // Leaves the first query open and with a text, so that the checks after Close_DM_CS have
  // something that must have been cleared.
  ConnectionId(dm.ZQuery1);
  dm.Close_DM_CS();
  EXPECT_EQ(dm.ZQuery1.SQL(), "");
  EXPECT_FALSE(dm.ZQuery1.Active());
  EXPECT_FALSE(dm.ZConnection1.Connected());
  EXPECT_TRUE(dm.ZConnection2.Connected());
  dm.Close_DM_CS();  // not connected: nothing more
  EXPECT_TRUE(dm.ZConnection2.Connected());
}

}  // namespace

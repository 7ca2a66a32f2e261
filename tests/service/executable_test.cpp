// Runs of the real executable copied into a folder of the test's own: console
// mode, notify protocol, no switch, install and uninstall, unwritable files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "platform/process.h"
#include "platform/service_notify.h"
#include "tests/common/scratch_database.h"
#include "tests/common/service_files.h"
#include "tests/common/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tresk_test::ReadFile;

// A login meant to fail, so tests that use it need no database. The service then polls with its 60
// s cycle. The password is a distinctive text that tests search for in the output.
const char kRefusedConfig[] =
    "[DBCONF]\r\nDBSERVERIP=127.0.0.1\r\nDBSERVERNAME=cwdmtresk\r\nDBSERVERLOGINID=tresk_nobody\r\n"
    "DBSERVERLOGINPW=not-the-password\r\n[PORT]\r\nEAST=13\r\nWEST=14\r\n";

// Each test gets its own folder with a copy of the executable, because the service keeps
// config.ini, setup.ini and its log beside itself. Start launches the child, the wait helpers
// follow its files, and the readers return what it has written so far.
class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = folder_.File("Tresk_SNMP_Services");
    fs::copy_file(TRESK_SERVICE_EXE, exe_);
  }

  // Owner-only, as a config.ini with a password should be: the service
  // reports one that others may read.
  void Put(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // permissions change and before any child starts.
    std::ofstream(folder_.File(name), std::ios::binary) << text;
    fs::permissions(folder_.File(name), fs::perms(0600));
  }

  bool Start(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    // Only what the test gives: not the manager of the test run, nor its units.
    env.insert(env.begin(), {"-NOTIFY_SOCKET", "TRESK_SYSTEMD_UNIT_DIR=" + units_.Path().string()});
    std::string error;
    bool started =
        child_.Start(exe_, args, env, folder_.File("out.txt"), folder_.File("err.txt"), error);
    EXPECT_TRUE(started) << error;
    return started;
  }

  // Runs to the end (at most 30 s); the exit status, or -1 on time-out.
  int Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    int status = -1;
    // Set to -1 again so that nothing Wait may have left in status passes for an exit status. A
    // failed start keeps the initial -1.
    if (Start(args, std::move(env)) && !child_.Wait(30000, status)) status = -1;
    return status;
  }

  // Waits until done() holds (at most 30 s).
  static bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      // Asked before the first sleep, so a condition that already holds costs no waiting.
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits until the log holds count lines that contain text (at most 30 s).
  bool WaitForLog(const std::string& text, int count = 1) {
    return WaitUntil([&] {
      int found = 0;
      for (const std::string& line : tresk_test::LogLines(folder_.Path()))
        found += line.find(text) != std::string::npos;
      return found >= count;
    });
  }

  // How often standard error holds text.
  int CountInErr(const std::string& text) {
    const std::string err = Err();
    int count = 0;
    for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
      ++count;
    return count;
  }

  // Without timestamps, so that lines can be compared with fixed texts.
  std::vector<std::string> Log() {
    return tresk_test::WithoutTimestamps(tresk_test::LogLines(folder_.Path()));
  }
  std::string Out() { return ReadFile(folder_.Path() / "out.txt"); }
  // Unfiltered, for the checks that must see each line, such as those for silence or for a leaked
  // password.
  std::string RawErr() { return ReadFile(folder_.Path() / "err.txt"); }
  // Standard error without the report of why the refused database cannot be
  // reached (the failure-reason tests check that one).
  std::string Err() {
    std::string err = RawErr(), kept;
    std::size_t start = 0;
    while (start < err.size()) {
      std::size_t end = err.find('\n', start);
      // Keeps the newline with its line, and takes the rest of the text as the last line if it has
      // none. For "a\nb" the pieces are "a\n" and "b".
      end = end == std::string::npos ? err.size() : end + 1;
      const std::string line = err.substr(start, end - start);
      if (line.find("]: Cannot connect to the database ") == std::string::npos) kept += line;
      start = end;
    }
    return kept;
  }
  // The banner as Log() gives it, with no timestamp. It holds the full path of this test's copy,
  // so it differs from test to test.
  std::string Banner() {
    return "  Service Start  (" + exe_ + ", " TRESK_PROJECT_VERSION ") " + std::string(54, '-');
  }

  // Declared before child_ and so destroyed after it: the folders outlast the object that handles
  // the process using them.
  tresk_test::TempFolder folder_, units_;
  std::string exe_;
  platform::ChildProcess child_;
};

TEST_F(Executable, ConsoleRunStopsOnSigtermOrCtrlCWithStatusZero) {
  for (bool ctrlC : {false, true}) {
    // Both rounds share the folder. Without this, WaitForLog would be satisfied by the first run's
    // lines, and the exact list below would hold two runs.
    fs::remove_all(folder_.Path() / "log");
    Put("config.ini", kRefusedConfig);
    ASSERT_TRUE(Start({ctrlC ? "/console" : "-CONSOLE"}));
    ASSERT_TRUE(WaitForLog("ServiceExecute")) << Err();
    ctrlC ? child_.Interrupt() : child_.RequestStop();
    int status = -1;
    ASSERT_TRUE(child_.Wait(5000, status)) << "still running after the stop request";
    EXPECT_EQ(status, 0) << Err();
    const std::string path = "  > Path :: " + exe_;
    // The whole log of one run. It has a single ServiceExecute line because the stop comes well
    // within the first 60 s cycle.
    EXPECT_EQ(
        Log(),
        (std::vector<std::string>{
            path, "  ", Banner(), path, "> DB connection status check, DB connection failed(MYSQL)",
            "  > Reflash_SNMPTable, DB connection failed(MYSQL)", " ServiceExecute  60sec"}));
    // Only CHECK_TYPE is there after a failed connection; with the database, OPERATION_TYPE is
    // written as well. The second round finds the file already present and must leave the same
    // content.
    EXPECT_EQ(ReadFile(folder_.Path() / "setup.ini"),
              "[SERVICE]\r\nCHECK_TYPE_hint=MIN or HOUR or DAY\r\nCHECK_TYPE=HOUR\r\n");
    // Uses RawErr because Err() removes the report of the failed connection, a line that deals
    // with the login.
    EXPECT_EQ(RawErr().find("not-the-password"), std::string::npos);
  }
}

TEST_F(Executable, ConsoleRunWithTheDatabasePollsEveryCycle) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db("console");
  db.WriteConfigIni(folder_.Folder());
  // The first value is the cycle in seconds, hence the "1sec" in the lines waited for below.
  db.Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, 3000)");
  ASSERT_TRUE(Start({"-CONSOLE"}));
  ASSERT_TRUE(WaitForLog("ServiceExecute  1sec", 3)) << Err();
  child_.RequestStop();
  int status = -1;
  ASSERT_TRUE(child_.Wait(5000, status));
  EXPECT_EQ(status, 0) << Err();
  const auto log = Log();
  // Five lines of the start, of which indexes 2 and 4 are checked below, and the three polls
  // already waited for.
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log[2], Banner());
  EXPECT_EQ(log[4],
            "  " + db.Name() + " " + db.Login().host + " " + db.Login().user + " 접속 성공");
  EXPECT_EQ(ReadFile(folder_.Path() / "setup.ini"),
            "[SERVICE]\r\nOPERATION_TYPE_hint=DEV or "
            "RUN\r\nOPERATION_TYPE=DEV\r\nCHECK_TYPE_hint=MIN or HOUR or DAY\r\n"
            "CHECK_TYPE=HOUR\r\n");
  for (const std::string& line : log)
    EXPECT_EQ(line.find(db.Login().password), std::string::npos) << line;
}

// The folder's names, to tell that a run wrote nothing beside the executable.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives names in no fixed order, so two listings can be compared only once
  // sorted.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Executable, VersionHelpAndUnknownArgumentsNeitherStartNorWrite) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"-VERSION"}, 0, "Tresk_SNMP_Services " TRESK_PROJECT_VERSION "\n", ""},
      {{"--version"}, 0, "Tresk_SNMP_Services " TRESK_PROJECT_VERSION "\n", ""},
      {{"-h"}, 0, "usage: Tresk_SNMP_Services", ""},
      {{"-CONSOLE", "-verbose"}, 2, "", "unknown argument -verbose\nusage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Taken before Run, which creates out.txt and err.txt in the same folder. Both are removed
    // before the second listing, so any other new file shows as a difference.
    const auto before = Names(folder_.Path());
    EXPECT_EQ(Run(c.args), c.status);
    // A search, not an equality, because the usage text goes on after the part given in the table.
    EXPECT_NE(Out().find(c.out), std::string::npos) << Out();
    EXPECT_NE(RawErr().find(c.err), std::string::npos) << RawErr();
    fs::remove(folder_.Path() / "out.txt");
    fs::remove(folder_.Path() / "err.txt");
    EXPECT_EQ(Names(folder_.Path()), before);
  }
}

TEST_F(Executable, CheckReportsEveryProblemOfTheSettingsAndTheDatabaseAndWritesNothing) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db("check");
  db.WriteConfigIni(folder_.Folder());
  Put("setup.ini", "[SERVICE]\r\nPOLL_CONCURENCY=64\r\nPOLL_GROUP=g1\r\n[SERVICE]\r\n");
  // The three statements here, together with the row never inserted into
  // tb_alarm_configuration_info, account for the other four problems.
  db.Exec("DROP TABLE TB_SNMP_POLLER");
  db.Exec("ALTER TABLE TB_SNMP_PORT_INFO DROP KEY UX_SNMP_PORT_OBJ_PORT");
  db.Exec("DROP TABLE TB_LOG");
  const auto before = Names(folder_.Path());
  // Read after Put and the config file are in place, so the later comparison shows whether the
  // check itself changed the settings.
  const auto setup = ReadFile(folder_.Path() / "setup.ini");
  EXPECT_EQ(Run({"-CHECK"}), 1) << Out() << RawErr();
  const std::string out = Out();
  for (const char* problem :
       {"problem: setup.ini line 2: [SERVICE] POLL_CONCURENCY is not a key the service reads "
        "(nearest known: POLL_CONCURRENCY)",
        "problem: setup.ini line 4: section [SERVICE] again (first on line 1)",
        "problem: table TB_LOG cannot be read", "problem: tb_alarm_configuration_info has no row",
        "problem: TB_SNMP_PORT_INFO has no unique key on (ID_MGOBJ, NO_PORT); add it with: ALTER "
        "TABLE",
        "problem: POLL_GROUP=g1 needs the table TB_SNMP_POLLER", "6 problems found\n"})
    EXPECT_NE(out.find(problem), std::string::npos) << problem << " in\n" << out;
  EXPECT_EQ(out.find(db.Login().password), std::string::npos);
  fs::remove(folder_.Path() / "out.txt");
  fs::remove(folder_.Path() / "err.txt");
  EXPECT_EQ(Names(folder_.Path()), before);
  EXPECT_EQ(ReadFile(folder_.Path() / "setup.ini"), setup);

  // Settings and database as the service needs them.
  db.Exec("CREATE TABLE TB_LOG (NO_SEQ INT)");
  db.Exec("INSERT INTO tb_alarm_configuration_info VALUES (5, 3000)");
  // A key on only the first 700 characters of NO_PORT has to satisfy the check too.
  db.Exec(
      "ALTER TABLE TB_SNMP_PORT_INFO ADD UNIQUE KEY UX_SNMP_PORT_OBJ_PORT (ID_MGOBJ, "
      "NO_PORT(700))");
  // With POLL_GROUP gone, TB_SNMP_POLLER may stay missing: the table is needed only when a group
  // is set.
  Put("setup.ini", "[SERVICE]\r\nPOLL_CONCURRENCY=64\r\n");
  EXPECT_EQ(Run({"-CHECK"}), 0) << Out();
  EXPECT_NE(Out().find("no problems found\n"), std::string::npos) << Out();

  // A database that cannot be reached is one problem, with the password masked.
  Put("config.ini", kRefusedConfig);
  EXPECT_EQ(Run({"-CHECK"}), 1);
  EXPECT_NE(Out().find("problem: cannot connect to the database cwdmtresk on 127.0.0.1:3306 as "
                       "tresk_nobody"),
            std::string::npos)
      << Out();
  EXPECT_EQ(Out().find("not-the-password"), std::string::npos) << Out();
}

TEST_F(Executable, TheRunningServiceCannotDumpCore) {
  Put("config.ini", kRefusedConfig);
  ASSERT_TRUE(Start({"-CONSOLE"}));
  ASSERT_TRUE(WaitForLog("ServiceExecute")) << Err();
  // Read while the child still runs, since its /proc entry goes away with it, and after the first
  // poll line, when the start-up is over.
  const std::string limits = ReadFile("/proc/" + std::to_string(child_.ProcessId()) + "/limits");
  // Both limits: the soft one is often 0 already where the tests run.
  EXPECT_TRUE(std::regex_search(limits, std::regex("\nMax core file size +0 +0 +bytes"))) << limits;
  child_.RequestStop();
  int status = -1;
  ASSERT_TRUE(child_.Wait(5000, status));
  EXPECT_EQ(status, 0) << Err();
  // Put left config.ini with mode 0600, so there is no report about its permissions either.
  EXPECT_EQ(Err(), "");
}

TEST_F(Executable, AConfigIniThatOthersCanReadIsMadeTheOwnersOnlyAndReportedOnce) {
  Put("config.ini", kRefusedConfig);
  // Put has just made the file 0600; this opens it to group and others again before the service
  // sees it.
  fs::permissions(folder_.Path() / "config.ini", fs::perms(0644));
  ASSERT_TRUE(Start({"-CONSOLE"}));
  ASSERT_TRUE(WaitForLog("ServiceExecute")) << Err();
  child_.RequestStop();
  int status = -1;
  ASSERT_TRUE(child_.Wait(5000, status));
  EXPECT_EQ(status, 0) << Err();
  EXPECT_EQ(fs::status(folder_.Path() / "config.ini").permissions() & fs::perms::all,
            fs::perms(0600));
  EXPECT_EQ(CountInErr("]: " + folder_.File("config.ini") +
                       " could be read by group or others; it is now readable by its owner only\n"),
            1)
      << Err();
  // One newline means one line: apart from the filtered connection report, the permission report
  // is all that was written.
  EXPECT_EQ(CountInErr("\n"), 1) << Err();
}

TEST_F(Executable, UnderTheServiceManagerStatusGoesThroughTheNotifySocket) {
  Put("config.ini", kRefusedConfig);
  platform::NotifyListener manager;
  std::string error;
  // The socket must exist before the child starts, or its first status messages would have nowhere
  // to go.
  ASSERT_TRUE(manager.Open(folder_.File("notify.sock"), error)) << error;
  ASSERT_TRUE(Start({}, {"NOTIFY_SOCKET=" + folder_.File("notify.sock")}));
  std::vector<std::string> messages;
  // The first three messages must be exactly these, with no ping or health line among them. The
  // start is given 30 s for each.
  for (int i = 0; i < 3; ++i) {
    auto message = manager.Receive(30000);
    ASSERT_TRUE(message) << Err();
    messages.push_back(*message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"STATUS=Start pending", "STATUS=Start pending",
                                                "READY=1\nSTATUS=Running"}));
  child_.RequestStop();
  // Watchdog pings, stop extensions and the poll's health line come between
  // the status reports; the reports keep their order.
  std::vector<std::string> reports;
  // Reads at most 20 messages, skipped ones included, and ends at the Stopped report. If that
  // never comes, the comparison below fails instead of the test hanging.
  for (int i = 0; i < 20 && (reports.empty() || reports.back() != "STATUS=Stopped"); ++i) {
    auto message = manager.Receive(5000);
    ASSERT_TRUE(message);
    // A health line begins with STATUS= like a report, so it is recognised by its wording; neither
    // text occurs in the two reports expected here.
    const bool health =
        message->starts_with("STATUS=") && (message->find("cycle ") != std::string::npos ||
                                            message->find(" under way: ") != std::string::npos);
    if (*message == "WATCHDOG=1" || message->starts_with("EXTEND_TIMEOUT_USEC=") || health)
      continue;
    reports.push_back(*message);
  }
  EXPECT_EQ(reports,
            (std::vector<std::string>{"STOPPING=1\nSTATUS=Stop pending", "STATUS=Stopped"}));
  int status = -1;
  ASSERT_TRUE(child_.Wait(5000, status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Err(), "");  // the journal, not standard error, hears from a service
}

TEST_F(Executable, WithoutSwitchAndServiceManagerTheCreationStepRunsThenItFails) {
  Put("config.ini", kRefusedConfig);
  // Start takes NOTIFY_SOCKET out of the environment, so the run has neither a console switch nor
  // a manager to talk to.
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(Err().find("Tresk_SNMP_Services"), std::string::npos) << Err();
  EXPECT_NE(Err().find("could not connect to the service manager"), std::string::npos) << Err();
  const auto log = Log();
  ASSERT_GE(log.size(), 3u);
  // The banner and setup.ini show that the creation step ran before the connection to the manager
  // failed.
  EXPECT_EQ(log[2], Banner());
  EXPECT_TRUE(fs::exists(folder_.Path() / "setup.ini"));
}

TEST_F(Executable, InstallAndUninstallWithTheirTexts) {
  Put("config.ini", kRefusedConfig);
  const std::string unit = units_.File("Tresk_SNMP_Service.service");
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    // Whether the unit file exists after the step. It is true for the failed second install as
    // well, because the first install's file stays.
    bool unitAfter;
  } steps[] = {
      {{"-INSTALL"}, 0, "Service installed successfully\n", "", true},
      {{"/silent", "/install"},
       1,
       "",
       "Service \"Tresk_SNMP_Services\" failed to install with error: \"" + unit +
           ": File exists\"\n",
       true},
      {{"-Uninstall", "-SILENT"}, 0, "", "", false},
      {{"-UNINSTALL"},
       1,
       "",
       "Service \"Tresk_SNMP_Services\" failed to uninstall with error: \"" + unit +
           ": No such file or directory\"\n",
       false},
      {{"-INSTALL", "-SILENT"}, 0, "", "", true},
      {{"-UNINSTALL"}, 0, "Service uninstalled successfully\n", "", false},
  };
  int banners = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(Run(step.args), step.status) << step.args[0];
    EXPECT_EQ(Out(), step.out) << step.args[0];
    // Nothing else either: the start-up's report of the refused database
    // goes to the system log only, or a silent install would not be silent.
    EXPECT_EQ(RawErr(), step.err) << step.args[0];
    EXPECT_EQ(fs::exists(unit), step.unitAfter) << step.args[0];
    // Only a successful install has just written the unit, so only then is its ExecStart line
    // checked for this test's executable.
    if (step.unitAfter && step.status == 0) {
      EXPECT_NE(ReadFile(unit).find("ExecStart=\"" + exe_ + "\"\n"), std::string::npos);
    }
    // Every start, an install start too, writes the banner first.
    for (const std::string& line : Log()) banners += line == Banner();
  }
  // The sum over the six steps, 21. A start that wrote no banner, or two, would change it.
  EXPECT_EQ(banners, 1 + 2 + 3 + 4 + 5 + 6);
}

TEST_F(Executable, AnUnwritableLogIsReportedOnceAndThePollsGoOn) {
  TRESK_REQUIRE_DB();
  tresk_test::ScratchDatabase db("droplog");
  db.WriteConfigIni(folder_.Folder());
  db.Exec("INSERT INTO tb_alarm_configuration_info VALUES (1, 3000)");
  // A plain file with the folder's name keeps the log folder from being created, so each line is
  // dropped until the file is removed.
  Put("log", "a file where the log folder belongs");
  ASSERT_TRUE(Start({"-CONSOLE"}));
  // syslog's echo: "<source>[<pid>]: <message>"
  const std::string dropped =
      "]: Log lines are dropped until the log can be written again: Cannot create file \"" +
      folder_.Folder() + "log/Tresk_SNMP_Log/";
  const std::string again = "]: The log is written again; ";
  ASSERT_TRUE(WaitUntil([&] { return CountInErr(dropped) == 1; })) << Err();
  // rfind with position 0 tests whether the text begins with the source name.
  EXPECT_EQ(Err().rfind("Tresk_SNMP_Service[", 0), 0u) << Err();
  // The creation step ran to its end: the database check succeeded although
  // its success line was dropped.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadFile(folder_.Path() / "setup.ini").find("CHECK_TYPE=HOUR") != std::string::npos;
  }));
  // OPERATION_TYPE is written only when the database could be reached, so it stands for the
  // success line missing from the log.
  EXPECT_NE(ReadFile(folder_.Path() / "setup.ini").find("OPERATION_TYPE=DEV"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // polls with the log still broken
  // With a 1 s cycle about two more polls have passed, each with a line to drop, and still there
  // is only the one report.
  EXPECT_EQ(CountInErr(dropped), 1) << Err();

  // With the file out of the way, the running service can create the folder by itself; no restart
  // is needed.
  fs::remove(folder_.Path() / "log");
  ASSERT_TRUE(WaitForLog("ServiceExecute  1sec", 2)) << Err();
  child_.RequestStop();
  int status = -1;
  ASSERT_TRUE(child_.Wait(5000, status));
  EXPECT_EQ(status, 0) << Err();
  EXPECT_EQ(CountInErr(dropped), 1) << Err();
  // One report for the whole gap when writing resumes, matching the single one when it began.
  EXPECT_EQ(CountInErr(again), 1) << Err();
  EXPECT_EQ(CountInErr("Service failed"), 0) << Err();
  // The first line written after the drops is a whole line of a poll.
  EXPECT_EQ(Log().front(), " ServiceExecute  1sec");
}

}  // namespace

namespace {

TEST_F(Executable, AConfigIniThatCannotBeWrittenIsReportedAndTheServiceStillRuns) {
  // A directory under that name makes any attempt to write the file fail, whatever the user's
  // rights.
  fs::create_directory(folder_.Path() / "config.ini");
  ASSERT_TRUE(Start({"-CONSOLE"}));
  ASSERT_TRUE(WaitForLog("ServiceExecute  60sec")) << Err();
  child_.RequestStop();
  int status = -1;
  ASSERT_TRUE(child_.Wait(5000, status));
  EXPECT_EQ(status, 0) << Err();
  // The failure ends the creation step but not the service: the loop has already logged its 60 s
  // cycle.
  EXPECT_NE(
      Err().find("]: Service failed on create: Unable to write to " + folder_.File("config.ini")),
      std::string::npos)
      << Err();
  // The creation step stopped at config.ini, before it got to writing setup.ini.
  EXPECT_FALSE(fs::exists(folder_.Path() / "setup.ini"));
}

}  // namespace

namespace {

TEST_F(Executable, AStopDuringTheCreationStepWaitsForTheLoopAndEndsWithZero) {
  Put("config.ini", kRefusedConfig);
  ASSERT_TRUE(Start({"-CONSOLE"}));
  // This is the first line the service logs, so the stop is sent as early as the log allows, while
  // the creation step is likely still at work.
  ASSERT_TRUE(WaitForLog("> Path :: ")) << Err();
  child_.RequestStop();
  int status = -1;
  // Longer than the 5 s of the other tests, because the rest of the creation step has to finish
  // before the stop takes effect.
  ASSERT_TRUE(child_.Wait(10000, status));
  EXPECT_EQ(status, 0) << Err();
  // The loop was still entered and logged its first poll before ending, so the stop did not cut
  // the start short.
  EXPECT_EQ(Log().back(), " ServiceExecute  60sec");
}

}  // namespace

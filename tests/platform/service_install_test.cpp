// Install and uninstall of the systemd unit, in a unit folder of the test's
// own (TRESK_SYSTEMD_UNIT_DIR).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/environment.h"
#include "platform/posix/unit_folder.h"
#include "platform/process.h"
#include "platform/service_host.h"
#include "platform/service_unit.h"
#include "tests/common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Points the unit folder at a temporary one through the environment for each test, so installing
// and uninstalling never touch the system's own units. The tests then look at two paths there: the
// unit file, and the link under multi-user.target.wants that enables it. One test skips the
// install, takes the text straight from ServiceUnitText and has systemd-analyze judge it through
// Analyze. The failure tests compare the whole error, which is the unit's path followed by the
// system's own words.
class UnitFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetEnvironment("TRESK_SYSTEMD_UNIT_DIR", folder_.Path().string());
  }
  // The variable outlives the fixture in the process, while the folder is deleted with it. This
  // also runs after a failed ASSERT, so the next test does not inherit a path that is gone.
  void TearDown() override { platform::UnsetEnvironment("TRESK_SYSTEMD_UNIT_DIR"); }
  std::string Unit() const { return folder_.File("Test_Service.service"); }
  std::string Link() const { return folder_.File("multi-user.target.wants/Test_Service.service"); }
  std::string UnitText() const {
    std::stringstream text;
    text << std::ifstream(Unit()).rdbuf();
    return text.str();
  }
  tresk_test::TempFolder folder_;
};

TEST_F(UnitFolderTest, InstallWritesAndEnablesUninstallRemoves) {
  EXPECT_EQ(platform::UnitFolder(), folder_.Path().string());
  std::string error;
  ASSERT_TRUE(platform::InstallService({"Test_Service", "Test Services", "/opt/t/svc"}, error))
      << error;
  const std::string text = UnitText();
  for (const char* line : {"Description=Test Services\n", "Type=notify\n",
                           "ExecStart=\"/opt/t/svc\"\n", "WantedBy=multi-user.target\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  ASSERT_TRUE(fs::is_symlink(Link()));
  // The link holds the unit's full path, not one relative to the folder it lies in.
  EXPECT_EQ(fs::read_symlink(Link()).string(), Unit());

  ASSERT_TRUE(platform::UninstallService("Test_Service", error)) << error;
  EXPECT_FALSE(fs::exists(Unit()));
  // is_symlink looks at the link itself. exists would follow it and say false for a link left
  // dangling after its unit was removed.
  EXPECT_FALSE(fs::is_symlink(Link()));
}

// systemd-analyze run on a unit file: its exit status and what it printed.
struct AnalyzeResult {
  // Stays -1 when the tool could not be started; output then holds the reason.
  int status = -1;
  std::string output;
};

AnalyzeResult Analyze(const std::vector<std::string>& args, const std::string& outFile) {
  AnalyzeResult result;
  platform::ChildProcess child;
  std::string error;
  if (!child.Start("/usr/bin/systemd-analyze", args, {}, outFile, outFile, error)) {
    result.output = error;
    return result;
  }
  // A tool that does not finish in time is stopped, so no child is left running and its status
  // comes from Stop. Both of its streams go to one file, so output has complaints from either.
  if (!child.Wait(60000, result.status)) result.status = child.Stop();
  std::stringstream text;
  text << std::ifstream(outFile).rdbuf();
  result.output = text.str();
  return result;
}

// An empty user leaves the unit without a User= line. An empty folder stands for the home-folder
// case, where no executable is created and systemd-analyze is not run.
struct UnitCase {
  const char* what;
  std::string user;
  std::string folder;  // under the test's folder
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

TEST_F(UnitFolderTest, TheUnitRunsTheServiceHardenedAndPassesTheManagersChecks) {
  if (!fs::exists("/usr/bin/systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  // These are looked for as complete lines. That matters for "CapabilityBoundingSet=", which must
  // end right there: the empty value leaves the service no capabilities, while a longer line would
  // grant some.
  const std::vector<std::string> everyUnit = {
      "Type=notify",
      "NotifyAccess=main",
      "Restart=on-failure",
      "StartLimitIntervalSec=10min",
      "StartLimitBurst=5",
      "WatchdogSec=" + std::to_string(platform::kWatchdogSeconds) + "s",
      "UMask=0027",
      "StateDirectory=tresk-snmp",
      "ProtectSystem=strict",
      "PrivateTmp=yes",
      "NoNewPrivileges=yes",
      "CapabilityBoundingSet=",
      "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6",
      "SystemCallFilter=@system-service",
      "LimitCORE=0",
      "WantedBy=multi-user.target",
  };
  const UnitCase cases[] = {
      {"as root, the way -INSTALL writes it", "", "opt/svc", {"ProtectHome=yes"}, {"User="}},
      {"as the package's user", "tresk", "opt/tresk-snmp", {"User=tresk", "Group=tresk"}, {}},
      {"an executable in a home folder stays reachable", "", "", {"ProtectHome=read-only"}, {}},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The manager checks that the executable exists; a home folder is
    // recognised by its path, so that case names one without creating it.
    std::string exe = "/root/tresk/Tresk_SNMP_Services";
    if (!c.folder.empty()) {
      fs::create_directories(folder_.Path() / c.folder);
      exe = folder_.File(c.folder + "/Tresk_SNMP_Services");
      std::ofstream(exe) << "#!/bin/sh\n";
      fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    const std::string text = platform::ServiceUnitText({"Test_Service", "Test", exe, c.user});
    std::vector<std::string> expected = everyUnit;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    // Keeps the last slash: /root/tresk/Tresk_SNMP_Services gives /root/tresk/, and the first path
    // expected is "-/root/tresk/config.ini". The "-" makes systemd pass over a path that does not
    // exist.
    const std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
    expected.push_back("ReadWritePaths=\"-" + dir + "config.ini\" \"-" + dir + "setup.ini\" \"-" +
                       dir + "log\"");
    for (const std::string& line : expected)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
    // Only the start of a line is compared, so "User=" is caught whatever name follows it, while a
    // setting that merely ends in those letters is not.
    for (const std::string& start : c.absent)
      EXPECT_EQ(text.find("\n" + start), std::string::npos) << start << " in\n" << text;
    if (c.folder.empty()) continue;

    const std::string unit = folder_.File("Test_Service.service");
    std::ofstream(unit) << text;
    AnalyzeResult verify = Analyze({"verify", unit}, folder_.File("verify.out"));
    EXPECT_EQ(verify.status, 0) << verify.output;
    // Checked besides the status, since a warning can be printed without making the tool fail.
    EXPECT_EQ(verify.output, "") << "systemd-analyze verify complains";
    AnalyzeResult security =
        Analyze({"security", "--offline=yes", unit}, folder_.File("security.out"));
    std::smatch level;
    // The part without a colon skips the unit's name, and the group takes the number after it:
    // "...Test_Service.service: 2.1" gives 2.1. The match refers into security.output, which has
    // to stay unchanged while level is used.
    ASSERT_TRUE(std::regex_search(security.output, level,
                                  std::regex("Overall exposure level for [^:]*: ([0-9.]+)")))
        << security.output;
    const double exposure = std::stod(level[1]);
    std::cout << c.what << ": exposure " << level[1] << "\n";
    // systemd rates from 0 to 10, and lower means more confined. Loosening a setting in the unit
    // can push the figure over this limit even when the line checks above are adjusted to it.
    EXPECT_LE(exposure, 2.5) << security.output;
  }
}

TEST_F(UnitFolderTest, AnExistingUnitIsAFailedInstallAndStaysAsItWas) {
  // Stands for a unit someone else put there: the install has to fail and leave these four letters
  // alone.
  std::ofstream(Unit()) << "mine";
  std::string error;
  EXPECT_FALSE(platform::InstallService({"Test_Service", "Test Services", "/opt/t/svc"}, error));
  EXPECT_EQ(error, Unit() + ": File exists");
  EXPECT_EQ(UnitText(), "mine");
}

TEST_F(UnitFolderTest, UninstallWithoutAUnitFails) {
  std::string error;
  EXPECT_FALSE(platform::UninstallService("Test_Service", error));
  EXPECT_EQ(error, Unit() + ": No such file or directory");
}

TEST_F(UnitFolderTest, ThePathIsQuotedSoThatSystemdTakesItLiterally) {
  std::string error;
  ASSERT_TRUE(
      platform::InstallService({"Test_Service", "T", "/opt/my dir/100%/$HOME/a\"b\\c"}, error))
      << error;
  // In ExecStart "%" and "$" are doubled, and a quote or backslash gets a backslash in front:
  // 100%/$HOME/a"b\c becomes 100%%/$$HOME/a\"b\\c. The quotes around the whole keep "my dir" one
  // word.
  EXPECT_NE(UnitText().find("ExecStart=\"/opt/my dir/100%%/$$HOME/a\\\"b\\\\c\"\n"),
            std::string::npos)
      << UnitText();
  // Only ExecStart expands variables: a path elsewhere keeps its "$".
  EXPECT_NE(UnitText().find(" \"-/opt/my dir/100%%/$HOME/log\"\n"), std::string::npos)
      << UnitText();
  // A line break inside the path would end the ExecStart line and turn the rest into a setting of
  // its own, so such a path is refused.
  EXPECT_FALSE(platform::InstallService({"Other", "T", "/opt/a\nExecStartPre=/bin/evil"}, error));
}

TEST_F(UnitFolderTest, AFileWhereTheUnitFolderMustBeFails) {
  // Replaces the folder that SetUp chose; TearDown unsets the same variable, so nothing has to be
  // put back.
  platform::SetEnvironment("TRESK_SYSTEMD_UNIT_DIR", folder_.File("plain-file"));
  std::ofstream(folder_.File("plain-file")) << "x";
  std::string error;
  EXPECT_FALSE(platform::InstallService({"Test_Service", "T", "/opt/t/svc"}, error));
  // The error names the unit that could not be created below the plain file, not the folder
  // setting.
  EXPECT_EQ(error, folder_.File("plain-file") + "/Test_Service.service: Not a directory");
}

}  // namespace

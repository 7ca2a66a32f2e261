// Install and uninstall of the systemd unit, in a unit folder of the test's
// own (TRESK_SYSTEMD_UNIT_DIR).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/environment.h"
#include "platform/posix/unit_folder.h"
#include "platform/service_host.h"
#include "tests/common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class UnitFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetEnvironment("TRESK_SYSTEMD_UNIT_DIR", folder_.Path().string());
  }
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
  EXPECT_EQ(fs::read_symlink(Link()).string(), Unit());

  ASSERT_TRUE(platform::UninstallService("Test_Service", error)) << error;
  EXPECT_FALSE(fs::exists(Unit()));
  EXPECT_FALSE(fs::is_symlink(Link()));
}

TEST_F(UnitFolderTest, AnExistingUnitIsAFailedInstallAndStaysAsItWas) {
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
  EXPECT_NE(UnitText().find("ExecStart=\"/opt/my dir/100%%/$$HOME/a\\\"b\\\\c\"\n"),
            std::string::npos)
      << UnitText();
  EXPECT_FALSE(platform::InstallService({"Other", "T", "/opt/a\nExecStartPre=/bin/evil"}, error));
}

TEST_F(UnitFolderTest, AFileWhereTheUnitFolderMustBeFails) {
  platform::SetEnvironment("TRESK_SYSTEMD_UNIT_DIR", folder_.File("plain-file"));
  std::ofstream(folder_.File("plain-file")) << "x";
  std::string error;
  EXPECT_FALSE(platform::InstallService({"Test_Service", "T", "/opt/t/svc"}, error));
  EXPECT_EQ(error, folder_.File("plain-file") + "/Test_Service.service: Not a directory");
}

}  // namespace

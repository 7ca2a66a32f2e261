// Child processes on Windows, through cmd.exe: exit codes, the code a killed
// child ends with, and a start whose output file cannot be opened.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/common/temp_folder.h"

namespace {

TEST(ChildProcessWindows, ExitCodesAndKill) {
  tresk_test::TempFolder folder;
  const std::string out = folder.File("out.txt");
  std::string error;
  platform::ChildProcess child;
  ASSERT_TRUE(child.Start("cmd.exe", {"/c", "exit 3"}, {}, out, out, error)) << error;
  int status = -1;
  ASSERT_TRUE(child.Wait(30000, status));
  EXPECT_EQ(status, 3);

  // A loop that would run for minutes: only the kill ends it, with a plain
  // failure code and no signal number.
  ASSERT_TRUE(
      child.Start("cmd.exe", {"/c", "for /l %i in (1,1,2000000000) do rem"}, {}, out, out, error))
      << error;
  child.Kill();
  ASSERT_TRUE(child.Wait(30000, status));
  EXPECT_EQ(status, 1);
}

TEST(ChildProcessWindows, AnOutputFileThatCannotBeOpenedIsReported) {
  tresk_test::TempFolder folder;
  const std::string missing = folder.File("no\\such\\folder\\out.txt");
  const struct {
    std::string out, err;
  } cases[] = {{missing, ""}, {"", missing}, {folder.File("ok.txt"), missing}};
  for (const auto& c : cases) {
    platform::ChildProcess child;
    std::string error;
    EXPECT_FALSE(child.Start("cmd.exe", {"/c", "exit 0"}, {}, c.out, c.err, error));
    EXPECT_EQ(error.rfind("CreateFileW(" + missing + "): ", 0), 0u) << error;
    EXPECT_FALSE(child.Running());
  }
}

}  // namespace
